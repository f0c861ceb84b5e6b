#include "browser/sessionstatusfilter.h"

void SessionStatusFilter::write(const QByteArray &chunk)
{
    if (buffer_.size() + chunk.size() < BufferSize)
        buffer_.append(chunk);
}

bool SessionStatusFilter::isLocked() const
{
    // The kept bytes are read as a NUL-terminated text.
    const int end = buffer_.indexOf('\0');
    return (end < 0 ? buffer_ : buffer_.left(end)).contains(": true");
}
