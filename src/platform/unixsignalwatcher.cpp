/*
 * Installs one handler for SIGTERM, SIGINT and SIGHUP that writes each signal's number as a byte
 * into a non-blocking socket pair. A QSocketNotifier on the other end wakes the event loop, which
 * drains the bytes and emits signalReceived once per byte. The file-static pair doubles as the
 * marker that a watcher is active.
 */
#include "unixsignalwatcher.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUnixSignalWatcher, "UnixSignalWatcher", QtWarningMsg)

namespace {

const int watchedSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop.
int signalPipe[2] = {-1, -1};

extern "C" void handleSignal(int signalNumber)
{
    // write() may change errno while the interrupted code sits between a call and its errno check,
    // so the value is put back.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the pipe is full the loop has plenty to read already.
    ssize_t written = write(signalPipe[0], &byte, 1);
    (void)written;
    errno = savedErrno;
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent), notifier_(nullptr), previous_{}, installed_{false, false, false}
{
    // A second watcher leaves notifier_ null, so isWatching() is false and its destructor skips
    // cleanup, leaving the first watcher's pipe and handlers intact.
    if (signalPipe[0] != -1) {
        qCWarning(lcUnixSignalWatcher) << "Another signal watcher is active";
        return;
    }
    // SOCK_NONBLOCK keeps the handler from blocking and lets readSignals stop when nothing is
    // left.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qCWarning(lcUnixSignalWatcher) << "socketpair failed:" << strerror(errno);
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignals);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        installed_[i] = sigaction(watchedSignals[i], &action, &previous_[i]) == 0;
        if (!installed_[i])
            qCWarning(lcUnixSignalWatcher)
                << "Cannot handle signal" << watchedSignals[i] << strerror(errno);
    }
    qCDebug(lcUnixSignalWatcher) << "Watching SIGTERM, SIGINT and SIGHUP";
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    if (!notifier_)
        return;
    // The old handlers go back before the descriptors close, so the handler never writes to a
    // closed or reused descriptor.
    for (int i = 0; i < 3; ++i) {
        if (installed_[i])
            sigaction(watchedSignals[i], &previous_[i], nullptr);
    }
    delete notifier_;
    notifier_ = nullptr;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void UnixSignalWatcher::readSignals()
{
    unsigned char bytes[16];
    ssize_t count;
    // Reads in batches of up to 16 bytes; on the non-blocking socket an empty pipe ends the loop
    // with -1 instead of waiting.
    while ((count = read(signalPipe[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            qCDebug(lcUnixSignalWatcher) << "Received signal" << bytes[i];
            emit signalReceived(bytes[i]);
        }
    }
}
