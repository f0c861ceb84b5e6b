#pragma once

#include <QByteArray>

class QJsonArray;
class QJsonObject;

// The one JSON form of every file-services answer: UTF-8, indented, object keys
// in ascending order (QJsonObject keeps them sorted).
class FSJson
{
public:
    static QByteArray toText(const QJsonArray &array);
    static QByteArray toText(const QJsonObject &object);
};
