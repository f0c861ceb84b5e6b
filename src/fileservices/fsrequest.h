#pragma once

#include <QByteArray>
#include <QUrl>

// A resource request of a server page as the file-services handlers see it.
struct FSRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
};
