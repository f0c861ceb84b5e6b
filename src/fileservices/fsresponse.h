#pragma once

#include <QByteArray>

// The local answer to a file-services request. A handler that completes its
// operation sets it through answerJson(); the browser serves it in place of the
// server's response. An unanswered response leaves the request to the server.
struct FSResponse
{
    bool answered = false;
    int statusCode = 0;
    QByteArray statusText;
    QByteArray mimeType;
    QByteArray body;

    void answerJson(const QByteArray &json)
    {
        answered = true;
        statusCode = 200;
        statusText = QByteArrayLiteral("OK");
        mimeType = QByteArrayLiteral("text/javascript;charset=UTF-8");
        body = json;
    }
};
