#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>

#include <memory>

// The body of a relayed response on its way to the page: the network thread
// writes into it as the server's answer arrives, the engine reads from it on
// its own thread. Sequential, and at its end only when the writer has finished
// and everything was read; a body that broke off makes the next read fail.
//
// Writer and reader share a Pipe, so either side may go first: a writer whose
// device is gone (the page dropped the request) sees abandoned() and stops.
class CefRelayDevice : public QIODevice
{
    Q_OBJECT

public:
    class Pipe
    {
    public:
        // Writer side, any thread.
        void write(const QByteArray &data);
        void finish();
        void fail();
        bool abandoned() const;

    private:
        friend class CefRelayDevice;
        void notify();

        mutable QMutex mutex_;
        QByteArray buffer_;
        int offset_ = 0;
        bool finished_ = false;
        bool failed_ = false;
        CefRelayDevice *device_ = nullptr;
    };

    // Created on the GUI thread; the pipe is handed to the writer.
    explicit CefRelayDevice(QObject *parent = nullptr);
    ~CefRelayDevice() override;

    std::shared_ptr<Pipe> pipe() const { return pipe_; }

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    std::shared_ptr<Pipe> pipe_;
};
