/*
 * Matches only the bare root-list path, ignoring both id patterns, and gives each matching
 * response a root-list filter bound to the device manager.
 */
#include "fileservices/fsdirectoryrootlisthandler.h"

#include "fileservices/fsdirectoryrootlistfilter.h"

QString FSDirectoryRootListHandler::pattern(const QString &, const QString &) const
{
    return QStringLiteral("^/tqFileServices/tqdirectory/list/$");
}

std::unique_ptr<FSContentFilter>
FSDirectoryRootListHandler::createFilter(const QRegExp &, FSLocalDeviceManager *devices)
{
    return std::make_unique<FSDirectoryRootListFilter>(devices);
}
