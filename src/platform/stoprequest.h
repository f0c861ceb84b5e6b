#pragma once

#include <QString>

#include <semaphore.h>

// The stop request: a per-user named POSIX semaphore that another process of the
// same user posts ("korvel-orvix --stop") to make the running agent exit. It acts
// as an auto-reset event: posting an already posted request changes nothing, and
// the agent's check consumes it.
class StopRequest
{
public:
    // name: the semaphore's name; the agent's own unless a test gives another.
    explicit StopRequest(const QString &name = StopRequest::name());
    ~StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    // "/RSCYTCCJUM8195590_8.<uid>".
    static QString name();
    // Makes name() return another name (empty: the agent's own again), so that a
    // test running the whole application neither takes nor answers the stop
    // requests meant for a real agent of the same user.
    static void setNameForTesting(const QString &name);

    // Opens (creating if needed) the semaphore and drops any request posted
    // before this agent was ready for it. Returns whether the semaphore is open.
    bool reset();

    // True once for every posted request; never blocks. Opens the semaphore on
    // first use and keeps it open for the life of the object; while it cannot be
    // opened, every call tries again, and only the first failure is logged.
    bool check();

    // Blocks until a request is posted and consumes it, for a thread of its own.
    // True for a request (or a wake()), false when the semaphore cannot be
    // opened or the wait failed.
    bool wait();

    // Ends a wait() of this object from another thread; the waiter tells this
    // from a real request by a flag of its own.
    bool wake();

    // Posts the request for the running agent. Returns false when the semaphore
    // cannot be opened or belongs to another user.
    static bool post(const QString &name = StopRequest::name());

private:
    bool open();

    QString name_;
    sem_t *semaphore_;
    // A failure to open has been logged; later attempts stay quiet.
    bool failureReported_;
};
