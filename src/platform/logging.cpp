#include "logging.h"

#include <QRegularExpression>

void Logging::install()
{
    qSetMessagePattern(QString::fromLatin1(messagePattern()));
}

const char *Logging::messagePattern()
{
    return "%{time yyyy-MM-dd hh:mm:ss.zzz} [%{threadid}] "
           "%{if-debug}TRACE%{endif}%{if-info}INFO %{endif}%{if-warning}WARN %{endif}"
           "%{if-critical}ERROR%{endif}%{if-fatal}FATAL%{endif} %{category} - %{message}";
}

QString Logging::forLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString Logging::forLog(const QString &url)
{
    return forLog(QUrl(url));
}

QString Logging::withoutQueries(const QString &text)
{
    // A scheme, then everything up to the first '?' or '#' that is not a blank
    // or a quote; from there on to the next blank or quote is left out. A bare
    // "?" after a scheme-less path is left alone: it is no URL we can tell.
    static const QRegularExpression url(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*:[^\\s?#\"'<>]*)[?#][^\\s\"'<>]*"));
    QString result = text;
    result.replace(url, QStringLiteral("\\1"));
    return result;
}
