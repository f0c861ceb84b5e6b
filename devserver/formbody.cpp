/*
 * Splits a form-urlencoded text into items kept in arrival order, each with its strictly decoded
 * key and value and the value still encoded. Lookups scan that list, so repeated keys keep every
 * value and the first one wins for value() and firstValues(). decode() is also open to callers
 * that want lenient decoding.
 */
#include "formbody.h"

namespace {

// Value of one hex digit in either case, or -1 for any other byte, which decode() takes as a
// malformed escape.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool FormBody::parse(const std::string &text)
{
    items_.clear();
    const QByteArray bytes = QByteArray::fromStdString(text);
    const QList<QByteArray> pairs = bytes.split('&');
    for (const QByteArray &pair : pairs) {
        // "a&&b" and a trailing "&" carry no item.
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        Item item;
        // A pair without "=" has an empty value; "a=b=c" splits at the first "=", so its raw value
        // is "b=c".
        item.rawValue = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        if (!decode(equals < 0 ? pair : pair.left(equals), true, true, &item.key) ||
            !decode(item.rawValue, true, true, &item.value)) {
            // One bad escape drops every item parsed so far, so a failed parse never leaves part
            // of a body behind.
            items_.clear();
            return false;
        }
        items_.append(item);
    }
    return true;
}

bool FormBody::contains(const QString &key) const
{
    for (const Item &item : items_) {
        if (item.key == key)
            return true;
    }
    return false;
}

QString FormBody::value(const QString &key) const
{
    for (const Item &item : items_) {
        if (item.key == key)
            return item.value;
    }
    return QString();
}

QMap<QString, QString> FormBody::firstValues() const
{
    QMap<QString, QString> values;
    for (const Item &item : items_) {
        if (!values.contains(item.key))
            values.insert(item.key, item.value);
    }
    return values;
}

QList<QByteArray> FormBody::rawValues(const QString &key) const
{
    QList<QByteArray> values;
    for (const Item &item : items_) {
        if (item.key == key)
            values.append(item.rawValue);
    }
    return values;
}

bool FormBody::decode(const QByteArray &encoded, bool plusIsBlank, bool strict, QString *text)
{
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (int i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c == '%') {
            // Both digits must exist: for "%4" at the end, i + 2 is not below the size, so high is
            // -1; low is read only once high is valid.
            const int high = i + 2 < encoded.size() ? hexDigit(encoded.at(i + 1)) : -1;
            const int low = high >= 0 ? hexDigit(encoded.at(i + 2)) : -1;
            if (low < 0) {
                if (strict)
                    return false;
                decoded.append(c);
                continue;
            }
            // For "a%41+b" the escape gives 4 * 16 + 1 = 65, an "A", and the result is "aA b".
            decoded.append(char(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            decoded.append(' ');
        } else {
            decoded.append(c);
        }
    }
    *text = QString::fromUtf8(decoded);
    return true;
}
