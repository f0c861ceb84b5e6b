#pragma once

#include "fileservices/fspatterncache.h"

#include <QRegExp>
#include <QString>

class Corvane;
class FSLocalDeviceManager;
struct FSRequest;
struct FSResponse;

// One kind of file-services request that is answered locally. A handler is chosen
// by its pattern, built from the device identifier lists, and then does its work
// on the calling thread (never the GUI thread).
class FSRequestHandler
{
public:
    FSRequestHandler();
    virtual ~FSRequestHandler();

    // The handler's regular expression over the request path; all is every device
    // identifier joined with "|", writable those of writable devices.
    virtual QString pattern(const QString &all, const QString &writable) const = 0;
    // Performs the operation for a path that matched (captures in match) and
    // answers through response, or leaves response unanswered for the server.
    // Returns whether the request is to be cancelled.
    virtual bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                        FSResponse *response) = 0;

    // Whether the handler's work runs on the serial transfer queue
    // (FSTransferQueue) rather than beside the other handlers.
    virtual bool runsSerially() const { return false; }

    // pattern() compiled, reused while the identifier lists stay the same.
    QRegExp compiledPattern(const QString &all, const QString &writable);

protected:
    // The registry taken at construction; lookups through it do not rescan.
    FSLocalDeviceManager *devices() const { return devices_; }
    // patternText with "%1" replaced by all and "%2" by writable, literally.
    static QString fillPattern(const char *patternText, const QString &all,
                               const QString &writable);

private:
    FSLocalDeviceManager *devices_ = nullptr;
    FSPatternCache patternCache_;
};
