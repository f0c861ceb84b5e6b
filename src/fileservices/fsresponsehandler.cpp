/*
 * Compiles each response handler's pattern through its own cache, recompiled only when the device
 * lists change.
 */
#include "fileservices/fsresponsehandler.h"

#include "fileservices/fscontentfilter.h"

FSResponseHandler::~FSResponseHandler() = default;

QRegExp FSResponseHandler::compiledPattern(const QString &all, const QString &writable)
{
    return patternCache_.get(all, writable,
                             [this](const QString &a, const QString &w) { return pattern(a, w); });
}
