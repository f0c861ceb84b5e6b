#pragma once

#include "fileservices/fsresponsehandler.h"

// Adds the local roots to the server's list of stores.
class FSStoreListHandler : public FSResponseHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    std::unique_ptr<FSContentFilter> createFilter(const QRegExp &match,
                                                  FSLocalDeviceManager *devices) override;
};
