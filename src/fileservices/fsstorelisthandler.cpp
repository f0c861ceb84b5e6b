/*
 * Response handler for the server's store list, matched by a fixed path prefix that ignores the
 * device lists.
 */
#include "fileservices/fsstorelisthandler.h"

#include "fileservices/fsstorelistfilter.h"

QString FSStoreListHandler::pattern(const QString &, const QString &) const
{
    return QStringLiteral("^/tqFileServices/tqstore/list");
}

std::unique_ptr<FSContentFilter> FSStoreListHandler::createFilter(const QRegExp &,
                                                                  FSLocalDeviceManager *devices)
{
    // Each matching response gets its own new filter, bound to the shared registry.
    return std::make_unique<FSStoreListFilter>(devices);
}
