/*
 * Keeps sessions in a hash map keyed by id and guarded by a mutex. Expiry is lazy: a session past
 * its idle timeout stays in the map, treated as absent, until touch, end, list or expire removes
 * it. The clock is the monotonic clock plus an offset that advanceClock raises, so tests can push
 * every session past its timeout at once. Ids and sign-in tokens are OpenSSL random bytes written
 * as lowercase hex.
 */
#include "sessiontable.h"

#include <QLoggingCategory>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcSessionTable, "SessionTable", QtWarningMsg)

SessionTable::SessionTable(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

SessionTable::Session SessionTable::create(const QString &cn, const QString &adDomain,
                                           bool needsCompletion)
{
    Session session;
    // 32 random bytes give a 64-character id; the 16 bytes of login data give 32 characters.
    session.id = randomToken(32);
    session.cn = cn;
    session.adDomain = adDomain;
    if (needsCompletion)
        session.loginData = randomToken(16);

    std::lock_guard<std::mutex> lock(mutex_);
    session.createdMs = nowMs();
    session.lastActivityMs = session.createdMs;
    sessions_[session.id.toStdString()] = session;
    qCDebug(lcSessionTable) << "SessionTable::create" << cn;
    // Returns a copy, so later changes in the table do not show in it.
    return session;
}

std::optional<SessionTable::Session> SessionTable::touch(const QString &id)
{
    // An empty id is answered without taking the lock.
    if (id.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id.toStdString());
    if (it == sessions_.end())
        return std::nullopt;
    const qint64 now = nowMs();
    // Expiry counts from the last activity, not from creation. With a 600-second timeout, a
    // session touched every minute stays live.
    if (expired(it->second, now)) {
        qCDebug(lcSessionTable) << "SessionTable::touch: expired session of" << it->second.cn;
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastActivityMs = now;
    // The copy is taken after lastActivityMs has been updated.
    return it->second;
}

bool SessionTable::end(const QString &id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id.toStdString());
    if (it == sessions_.end())
        return false;
    // A session already past its timeout is still removed but reported as not live, so ending an
    // expired session returns false.
    const bool wasLive = !expired(it->second, nowMs());
    sessions_.erase(it);
    return wasLive;
}

bool SessionTable::completeSignIn(const QString &id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id.toStdString());
    if (it == sessions_.end() || expired(it->second, nowMs()))
        return false;
    // Clearing loginData is what marks completion. A session created without needsCompletion
    // already has it empty, so completing it again still returns true.
    it->second.loginData.clear();
    qCDebug(lcSessionTable) << "SessionTable::completeSignIn" << it->second.cn;
    return true;
}

bool SessionTable::release(const QString &id, const QStringList &names)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(id.toStdString());
    if (it == sessions_.end() || expired(it->second, nowMs()))
        return false;
    // released is a set, so a name given twice is stored once. Names stay until the session is
    // removed.
    for (const QString &name : names)
        it->second.released.insert(name);
    return true;
}

int SessionTable::expire(const QString &cn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // An empty cn matches every entry, including expired ones still in the map, and each one
        // counts in the result.
        if (cn.isEmpty() || it->second.cn == cn) {
            it = sessions_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    qCDebug(lcSessionTable) << "SessionTable::expire" << count;
    return count;
}

QList<SessionTable::Session> SessionTable::list()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 now = nowMs();
    QList<Session> live;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (expired(it->second, now)) {
            it = sessions_.erase(it);
        } else {
            live.append(it->second);
            ++it;
        }
    }
    // Sessions created in the same millisecond are ordered by id, so the order is the same on
    // every call.
    std::sort(live.begin(), live.end(), [](const Session &a, const Session &b) {
        return a.createdMs != b.createdMs ? a.createdMs < b.createdMs : a.id < b.id;
    });
    return live;
}

qint64 SessionTable::advanceClock(qint64 seconds)
{
    // Returns the total seconds advanced so far. Two calls with 30 and 45 leave the offset at
    // 75,000 ms and return 75.
    return (clockOffsetMs_ += seconds * 1000) / 1000;
}

qint64 SessionTable::nowMs() const
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // steady_clock has no fixed epoch, so these values only mean something as differences.
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count() +
           clockOffsetMs_;
}

bool SessionTable::expired(const Session &session, qint64 now) const
{
    // With timeoutSeconds 60, a session last active at 10,000 ms counts as expired from 70,000 ms
    // on, exactly at the timeout.
    return now - session.lastActivityMs >= qint64(timeoutSeconds_) * 1000;
}

QString SessionTable::randomToken(int bytes)
{
    QByteArray buffer(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(buffer.data()), bytes) != 1) {
        // Without the system's random source a session id could be guessed; a test
        // server that cannot make one has nothing sensible left to do.
        qCCritical(lcSessionTable) << "SessionTable: no random bytes available";
        std::abort();
    }
    // Hex limits ids to 0-9 and a-f, which can stand in a cookie value as they are.
    return QString::fromLatin1(buffer.toHex());
}
