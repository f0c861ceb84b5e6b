#pragma once

#include "fileservices/fscontentfilter.h"

// The server's list of roots with the local roots appended.
class FSDirectoryRootListFilter : public FSContentFilter
{
public:
    using FSContentFilter::FSContentFilter;

protected:
    QByteArray merge(const QByteArray &body) const override;
};
