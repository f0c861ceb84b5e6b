#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>

class QNetworkAccessManager;
class QThread;

// The browser's work away from the GUI thread, process-wide: a pool for the
// file-services handlers, whose operations may block for a long time, and one
// thread with an event loop for the relayed server requests and the TLS checks.
// Results come back to the GUI thread through runOnGui(). The object itself
// lives on the GUI thread, as a child of the application; its destructor waits
// for the pool and stops the network thread.
class CefWorker : public QObject
{
    Q_OBJECT

public:
    // Created on first use (GUI thread).
    static CefWorker *instance();
    ~CefWorker() override;

    // Runs work on the pool.
    void runBlocking(std::function<void()> work);
    // Runs call on the network thread, in its event loop.
    void runOnNetwork(std::function<void()> call);
    // Queues call to the GUI thread; callable from any thread.
    void runOnGui(std::function<void()> call);

    // An object living on the network thread, as parent and context for the
    // objects working there.
    QObject *networkContext() const { return networkContext_; }
    // The network thread's access manager; only on that thread. It keeps no
    // cookies: a request carries the cookies of its account as a header.
    QNetworkAccessManager *network();

private:
    explicit CefWorker(QObject *parent);

    QThreadPool pool_;
    QThread *networkThread_ = nullptr;
    QObject *networkContext_ = nullptr;
    QNetworkAccessManager *network_ = nullptr;
};
