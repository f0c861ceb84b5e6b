#pragma once

#include "fileservices/fscontentfilter.h"

// The server's list of stores with the local roots appended as local stores.
class FSStoreListFilter : public FSContentFilter
{
public:
    using FSContentFilter::FSContentFilter;

protected:
    QByteArray merge(const QByteArray &body) const override;
};
