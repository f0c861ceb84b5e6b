/*
 * Builds the answer as text in one pass, with no DOM. Each begin() pushes the element name onto
 * open_ and leaves its start tag open (startTagOpen_), so attribute() calls can append to it. The
 * first text() or child begin() closes the tag with '>'. end() pops the last name and writes
 * either "/>" or a closing tag. So attributes must come straight after their begin(), before any
 * content, and finish() closes whatever is still open before encoding the text as UTF-8.
 */
#include "xmlanswer.h"

const char XmlAnswer::ContentType[] = "text/xml; charset=UTF-8";

// Starts with the XML declaration and opens the root, so callers can add attributes to the root at
// once.
XmlAnswer::XmlAnswer(const QString &rootElement)
    : document_(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"))
{
    begin(rootElement);
}

XmlAnswer &XmlAnswer::begin(const QString &element)
{
    closeStartTag();
    document_ += QLatin1Char('<') + element;
    open_.append(element);
    startTagOpen_ = true;
    return *this;
}

XmlAnswer &XmlAnswer::attribute(const QString &name, const QString &value)
{
    // Once text or a child has closed the start tag, an attribute is dropped without any output.
    if (startTagOpen_)
        document_ += QLatin1Char(' ') + name + QStringLiteral("=\"") + escaped(value, true) +
                     QLatin1Char('"');
    return *this;
}

XmlAnswer &XmlAnswer::attribute(const QString &name, bool value)
{
    return attribute(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

XmlAnswer &XmlAnswer::text(const QString &value)
{
    closeStartTag();
    document_ += escaped(value, false);
    return *this;
}

XmlAnswer &XmlAnswer::end()
{
    // With nothing open, end() does nothing, so an extra end() cannot corrupt the document.
    if (open_.isEmpty())
        return *this;
    const QString element = open_.takeLast();
    // An element with no content closes itself: begin("a").end() gives <a/> instead of <a></a>.
    if (startTagOpen_) {
        document_ += QStringLiteral("/>");
        startTagOpen_ = false;
    } else {
        document_ += QStringLiteral("</") + element + QLatin1Char('>');
    }
    return *this;
}

XmlAnswer &XmlAnswer::textElement(const QString &element, const QString &value)
{
    return begin(element).text(value).end();
}

XmlAnswer &XmlAnswer::error(const QString &errorClass, const QString &message, const QString &code)
{
    // For example, error("X", "m", "7") gives <error class="X"><code>7</code>m</error>.
    begin(QStringLiteral("error")).attribute(QStringLiteral("class"), errorClass);
    if (!code.isEmpty())
        textElement(QStringLiteral("code"), code);
    return text(message).end();
}

QByteArray XmlAnswer::finish()
{
    // Closes elements in reverse order of opening, so the output stays well nested.
    while (!open_.isEmpty())
        end();
    return document_.toUtf8();
}

void XmlAnswer::closeStartTag()
{
    if (startTagOpen_) {
        document_ += QLatin1Char('>');
        startTagOpen_ = false;
    }
}

QString XmlAnswer::escaped(const QString &value, bool inAttribute)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const ushort u = c.unicode();
        // Only a valid high-and-low surrogate pair is copied; a lone surrogate falls to the next
        // branch and becomes U+FFFD, as do U+0001 and U+FFFF.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++i);
        } else if (c.isSurrogate() || (u < 0x20 && u != '\t' && u != '\n' && u != '\r') ||
                   u == 0xFFFE || u == 0xFFFF) {
            out += QChar(0xFFFD);
        } else if (u == '&') {
            out += QStringLiteral("&amp;");
        } else if (u == '<') {
            out += QStringLiteral("&lt;");
        } else if (u == '>') {
            out += QStringLiteral("&gt;");
        } else if (u == '"' && inAttribute) {
            out += QStringLiteral("&quot;");
        } else if (u == '\r') {
            // A parser turns a literal CR (and CR LF) into LF; the reference keeps it.
            out += QStringLiteral("&#13;");
        } else if (inAttribute && (u == '\n' || u == '\t')) {
            // Attribute values are normalised to blanks unless written as references.
            out += u == '\n' ? QStringLiteral("&#10;") : QStringLiteral("&#9;");
        } else {
            out += c;
        }
    }
    return out;
}
