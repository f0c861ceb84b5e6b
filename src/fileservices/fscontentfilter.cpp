/*
 * Holds a body back chunk by chunk until finish() hands the whole of it to merge(). A body that
 * would grow past MaxBufferedBytes is released unchanged instead, and every later chunk passes
 * straight through.
 */
#include "fileservices/fscontentfilter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFSContentFilter, "FSContentFilter", QtWarningMsg)

FSContentFilter::FSContentFilter(FSLocalDeviceManager *devices) : devices_(devices) {}

FSContentFilter::~FSContentFilter() = default;

QByteArray FSContentFilter::write(const QByteArray &chunk)
{
    // After the switch to pass-through, or once finished, chunks are returned as given.
    if (passingThrough_ || finished_)
        return chunk;
    if (chunk.isEmpty())
        return QByteArray();
    if (buffer_.size() + qint64(chunk.size()) > MaxBufferedBytes) {
        qCWarning(lcFSContentFilter)
            << "Body larger than" << MaxBufferedBytes << "bytes, passed through unchanged";
        passingThrough_ = true;
        // The held bytes go out first, in order, followed by this chunk.
        QByteArray pending = buffer_ + chunk;
        buffer_.clear();
        return pending;
    }
    buffer_ += chunk;
    // Each held chunk is answered with a single space rather than empty output.
    return QByteArrayLiteral(" ");
}

QByteArray FSContentFilter::finish()
{
    // In pass-through everything has already been returned, so there is nothing left to merge.
    if (passingThrough_ || finished_)
        return QByteArray();
    finished_ = true;
    const QByteArray merged = merge(buffer_);
    buffer_.clear();
    return merged;
}
