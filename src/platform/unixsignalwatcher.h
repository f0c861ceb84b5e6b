#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that owns the
// watcher. The handler only writes the signal number into a socket pair; the
// event loop reads it there, so all real work happens outside signal context.
// One watcher may exist at a time; while it exists it owns those three signals,
// and its destructor puts the previous handlers back.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    // False when the socket pair or a handler could not be set up.
    bool isWatching() const { return notifier_ != nullptr; }

signals:
    void signalReceived(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *notifier_;
    struct sigaction previous_[3];
    bool installed_[3];
};
