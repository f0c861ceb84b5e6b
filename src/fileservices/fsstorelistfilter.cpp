/*
 * Merges the local roots into a store list body, or passes the body unchanged without a registry.
 */
#include "fileservices/fsstorelistfilter.h"

#include "fileservices/fslocaldevicemanager.h"

QByteArray FSStoreListFilter::merge(const QByteArray &body) const
{
    return devices() ? devices()->mergeStoreList(body) : body;
}
