/*
 * The request handlers' common base holds the device registry and a pattern cache for each
 * handler, filled lazily from pattern().
 */
#include "fileservices/fsrequesthandler.h"

#include "fileservices/fslocaldevicemanager.h"

FSRequestHandler::FSRequestHandler() : devices_(FSLocalDeviceManager::instance()) {}

FSRequestHandler::~FSRequestHandler() = default;

// Compiles on the first call and again whenever the lists differ from the last call.
QRegExp FSRequestHandler::compiledPattern(const QString &all, const QString &writable)
{
    return patternCache_.get(all, writable,
                             [this](const QString &a, const QString &w) { return pattern(a, w); });
}

QString FSRequestHandler::fillPattern(const char *patternText, const QString &all,
                                      const QString &writable)
{
    QString text = QString::fromLatin1(patternText);
    // Literal replacement, unlike QString::arg. For example, "^/x/(%1)/(%2)" with all "a|b" and
    // writable "a" gives "^/x/(a|b)/(a)".
    text.replace(QLatin1String("%2"), writable);
    text.replace(QLatin1String("%1"), all);
    return text;
}
