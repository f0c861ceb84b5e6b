#pragma once

#include <QByteArray>

// Watches the server's session-status answer for a locked session. Keeps at
// most the first 1023 bytes: a chunk that would bring the kept bytes to 1024 or
// more is dropped whole, and the test runs on what was kept. The body itself
// passes to the page unchanged.
class SessionStatusFilter
{
public:
    static const int BufferSize = 1024;

    void write(const QByteArray &chunk);
    // Whether the kept text says the session is locked (": true").
    bool isLocked() const;
    int size() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};
