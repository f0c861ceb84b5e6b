#pragma once

#include "platform/stoprequest.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// Waits for the stop request on a thread of its own, blocked in the semaphore,
// so that an idle agent wakes for nothing; reports each request with
// requested(), delivered to the thread that made the listener.
class StopRequestListener : public QObject
{
    Q_OBJECT

public:
    // name: the semaphore's name; the agent's own unless a test gives another.
    explicit StopRequestListener(const QString &name = StopRequest::name(),
                                 QObject *parent = nullptr);
    ~StopRequestListener() override;

    // Drops requests posted before now and starts waiting. False when the
    // semaphore cannot be opened: then no request is ever reported.
    bool start();
    // Ends the waiting thread and joins it; start() may follow again.
    void stop();
    bool isListening() const;

signals:
    void requested();

private:
    void listen();

    StopRequest request_;
    QThread *thread_;
    std::atomic<bool> stopping_;
};
