#pragma once

#include <QByteArray>

class FSLocalDeviceManager;

// Rewrites the body of one server response on its way to the page: the body is
// collected while it streams (each chunk reaches the page as a single space) and
// replaced, when it ends, by merge() of the whole. A body larger than
// MaxBufferedBytes is not rewritten: from that point on it passes through
// unchanged (the page then gets the original body after some leading spaces).
// Lives for one response, on the thread that relays it.
class FSContentFilter
{
public:
    static const int MaxBufferedBytes = 8 * 1024 * 1024;

    explicit FSContentFilter(FSLocalDeviceManager *devices);
    virtual ~FSContentFilter();

    // Takes the next chunk of the body; returns what the page receives in its place.
    QByteArray write(const QByteArray &chunk);
    // The body has ended; returns the rest of what the page receives.
    QByteArray finish();

    // Whether the body outgrew the buffer and passes through unchanged.
    bool isPassingThrough() const { return passingThrough_; }

protected:
    FSLocalDeviceManager *devices() const { return devices_; }
    virtual QByteArray merge(const QByteArray &body) const = 0;

private:
    FSLocalDeviceManager *devices_ = nullptr;
    QByteArray buffer_;
    bool passingThrough_ = false;
    bool finished_ = false;
};
