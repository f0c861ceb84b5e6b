#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>

// An application/x-www-form-urlencoded text (a POST body or a query string):
// pairs of key and value joined by "&", each percent-encoded, "+" for a blank.
class FormBody
{
public:
    // False when an escape is malformed ("%" not followed by two hex digits);
    // the body is then left empty.
    bool parse(const std::string &text);

    bool contains(const QString &key) const;
    // The first value under the key; empty when there is none.
    QString value(const QString &key) const;
    // The first value of every key, for lookups by attribute name.
    QMap<QString, QString> firstValues() const;
    // The values under the key as sent, still encoded (for items whose parts
    // are joined by "=" before only the last part is encoded).
    QList<QByteArray> rawValues(const QString &key) const;

    // Percent-decodes bytes to text. With strict, a malformed escape fails;
    // otherwise it is kept as it stands.
    static bool decode(const QByteArray &encoded, bool plusIsBlank, bool strict, QString *text);

private:
    struct Item
    {
        QString key;
        QString value;
        QByteArray rawValue;
    };
    QList<Item> items_;
};
