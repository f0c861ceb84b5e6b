#include "browser/cefrelaydevice.h"

#include <QMetaObject>

#include <cstring>

void CefRelayDevice::Pipe::write(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    QMutexLocker locker(&mutex_);
    if (finished_ || failed_)
        return;
    buffer_.append(data);
    notify();
}

void CefRelayDevice::Pipe::finish()
{
    QMutexLocker locker(&mutex_);
    finished_ = true;
    notify();
}

void CefRelayDevice::Pipe::fail()
{
    QMutexLocker locker(&mutex_);
    failed_ = true;
    notify();
}

bool CefRelayDevice::Pipe::abandoned() const
{
    QMutexLocker locker(&mutex_);
    return !device_;
}

void CefRelayDevice::Pipe::notify()
{
    // Under the mutex the device cannot be destroyed (its destructor takes the
    // mutex); an event posted to it is dropped if it goes later.
    if (!device_)
        return;
    QMetaObject::invokeMethod(
        device_, [device = device_] { emit device->readyRead(); }, Qt::QueuedConnection);
}

CefRelayDevice::CefRelayDevice(QObject *parent) : QIODevice(parent), pipe_(std::make_shared<Pipe>())
{
    pipe_->device_ = this;
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

CefRelayDevice::~CefRelayDevice()
{
    QMutexLocker locker(&pipe_->mutex_);
    pipe_->device_ = nullptr;
}

bool CefRelayDevice::atEnd() const
{
    QMutexLocker locker(&pipe_->mutex_);
    return pipe_->finished_ && pipe_->offset_ == pipe_->buffer_.size();
}

qint64 CefRelayDevice::bytesAvailable() const
{
    QMutexLocker locker(&pipe_->mutex_);
    return pipe_->buffer_.size() - pipe_->offset_ + QIODevice::bytesAvailable();
}

qint64 CefRelayDevice::readData(char *data, qint64 maxSize)
{
    QMutexLocker locker(&pipe_->mutex_);
    const qint64 available = pipe_->buffer_.size() - pipe_->offset_;
    if (available == 0)
        return pipe_->failed_ ? -1 : 0;
    const qint64 count = qMin(available, maxSize);
    std::memcpy(data, pipe_->buffer_.constData() + pipe_->offset_, size_t(count));
    pipe_->offset_ += int(count);
    // Read bytes are dropped once they make up most of the buffer, so that a
    // long body neither grows the buffer without end nor is moved per read.
    if (pipe_->offset_ == pipe_->buffer_.size()) {
        pipe_->buffer_.clear();
        pipe_->offset_ = 0;
    } else if (pipe_->offset_ > 1024 * 1024 && pipe_->offset_ > pipe_->buffer_.size() / 2) {
        pipe_->buffer_.remove(0, pipe_->offset_);
        pipe_->offset_ = 0;
    }
    return count;
}

qint64 CefRelayDevice::writeData(const char *, qint64)
{
    return -1;
}
