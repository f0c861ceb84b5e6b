/*
 * Turns a JSON array or object into indented UTF-8 text through QJsonDocument, so every answer
 * shares one layout.
 */
#include "fileservices/fsjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray FSJson::toText(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray FSJson::toText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
