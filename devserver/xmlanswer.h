#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Builds one XML answer document of the agent protocol. Elements are opened and
// closed in order; texts and attribute values are escaped, and characters XML
// cannot carry become U+FFFD, so every answer parses whatever the fixture, a
// saved form or a request put into it.
class XmlAnswer
{
public:
    explicit XmlAnswer(const QString &rootElement);

    XmlAnswer &begin(const QString &element);
    XmlAnswer &attribute(const QString &name, const QString &value);
    XmlAnswer &attribute(const QString &name, bool value);
    XmlAnswer &text(const QString &value);
    XmlAnswer &end();
    // <element>value</element>
    XmlAnswer &textElement(const QString &element, const QString &value);
    // <error class="..."><code>...</code>message</error>; no code element when code is empty.
    XmlAnswer &error(const QString &errorClass, const QString &message,
                     const QString &code = QString());

    // Closes what is still open and returns the UTF-8 document.
    QByteArray finish();

    static const char ContentType[];

private:
    void closeStartTag();
    static QString escaped(const QString &value, bool inAttribute);

    QString document_;
    QStringList open_;
    bool startTagOpen_ = false;
};
