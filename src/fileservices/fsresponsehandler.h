#pragma once

#include "fileservices/fspatterncache.h"

#include <QRegExp>
#include <QString>

#include <memory>

class FSContentFilter;
class FSLocalDeviceManager;

// One kind of server response whose body is rewritten on its way to the page,
// chosen by its pattern over the request path.
class FSResponseHandler
{
public:
    virtual ~FSResponseHandler();

    virtual QString pattern(const QString &all, const QString &writable) const = 0;
    // A new filter for one response whose path matched.
    virtual std::unique_ptr<FSContentFilter> createFilter(const QRegExp &match,
                                                          FSLocalDeviceManager *devices) = 0;

    // pattern() compiled, reused while the identifier lists stay the same.
    QRegExp compiledPattern(const QString &all, const QString &writable);

private:
    FSPatternCache patternCache_;
};
