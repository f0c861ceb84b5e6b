/*
 * Appends the local roots to the server's root list, or returns the body unchanged when there is
 * no device manager.
 */
#include "fileservices/fsdirectoryrootlistfilter.h"

#include "fileservices/fslocaldevicemanager.h"

QByteArray FSDirectoryRootListFilter::merge(const QByteArray &body) const
{
    return devices() ? devices()->mergeRootList(body) : body;
}
