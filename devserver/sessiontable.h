#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

// The signed-in sessions, by random id. A session ends at logout, when it has seen
// no request for the timeout, or when the control interface expires it. Every
// method may be called from any request thread.
class SessionTable
{
public:
    struct Session
    {
        QString id;
        QString cn;
        QString adDomain;  // "[ADDomain]" as the agent sent it at sign-in
        QString loginData; // token of a sign-in that still has to be completed
        qint64 createdMs = 0;
        qint64 lastActivityMs = 0;
        QSet<QString> released; // protected variables the lockbox page released
    };

    explicit SessionTable(int timeoutSeconds);

    Session create(const QString &cn, const QString &adDomain, bool needsCompletion);

    // The live session with that id, its idle time reset; nothing when the id is
    // unknown or the session has expired (which also removes it).
    std::optional<Session> touch(const QString &id);

    // Ends one session; false when there was no live session with that id.
    bool end(const QString &id);

    // Marks the sign-in of a live session as completed (its login data is
    // dropped); false when there is no live session with that id.
    bool completeSignIn(const QString &id);

    // Adds to the protected variables released for a live session; false when
    // there is no live session with that id.
    bool release(const QString &id, const QStringList &names);

    // Ends every session, or every session of one user when cn is not empty.
    int expire(const QString &cn = QString());

    // The live sessions, oldest first.
    QList<Session> list();

    // Moves the table's clock forward, so tests reach the timeout without waiting.
    qint64 advanceClock(qint64 seconds);

    // Whether the server reports its sessions as locked (the session-status
    // request); switched by the control interface.
    void setLocked(bool locked) { locked_ = locked; }
    bool isLocked() const { return locked_; }

    int timeoutSeconds() const { return timeoutSeconds_; }
    // Milliseconds on the table's clock (monotonic, plus the advances).
    qint64 nowMs() const;

private:
    bool expired(const Session &session, qint64 now) const;
    static QString randomToken(int bytes);

    const int timeoutSeconds_;
    mutable std::mutex mutex_;
    std::atomic<qint64> clockOffsetMs_{0};
    std::atomic<bool> locked_{false};
    std::unordered_map<std::string, Session> sessions_;
};
