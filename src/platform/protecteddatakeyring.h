#pragma once

#include "platform/securebytes.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

class QDBusPendingCallWatcher;

namespace QKeychain {
class Job;
}

// Keeps the protection key of the agent's stores in the desktop's keyring (the
// Secret Service, through QtKeychain) when one runs, as the user's login ties
// the protected data to the user; otherwise the key file of ProtectedData
// stays the key's home, as before. Lives on the GUI thread and never blocks it:
// every question to the keyring is answered in a slot.
//
// start() decides, and emits ready() once ProtectedData has its key source:
// - no session bus, or no Secret Service on it (running or activatable): the
//   key file (at once, within start());
// - the keyring holds the key: that key. A key file still beside it (a move
//   that was not confirmed) goes once it holds the same key, and is kept aside
//   under another name otherwise;
// - the keyring holds no key: a key file moves in: it is used at once, written
//   to the keyring, read back, and removed only when the keyring gave back the
//   very same key. Without a key file a new key is made and kept in the keyring
//   (read back first); when the keyring will not take it, in a key file;
// - the keyring holds the key but is locked (the desktop asks the user to
//   unlock it) or does not answer: ProtectedData has no key meanwhile, and the
//   keyring is asked again and again. A new key is never made in its place:
//   the stores would all become unreadable.
class ProtectedDataKeyring : public QObject
{
    Q_OBJECT

public:
    // The keyring entry: QtKeychain's service, and its key, entryKey().
    static const char serviceName[];
    static const char keyName[];
    // keyName for the key file's usual place; for a key file elsewhere (a data
    // folder moved by XDG_DATA_HOME, such as the demo's) keyName and that folder,
    // so that its stores never take the user's own key, nor give theirs away.
    static QString entryKey();

    enum class Source
    {
        Undecided,
        KeyFile,
        Keyring
    };

    // bus: the session bus QtKeychain talks to (the process's own).
    explicit ProtectedDataKeyring(QObject *parent = nullptr,
                                  const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~ProtectedDataKeyring() override;

    void start();
    bool isReady() const { return source_ != Source::Undecided; }
    Source source() const { return source_; }

    // How long to wait before asking a locked or silent keyring again.
    static void setRetryIntervalForTesting(int milliseconds);

signals:
    // ProtectedData has its key source; emitted once.
    void ready();
    // The key file moved into the keyring and is gone.
    void keyFileMoved();

private:
    void askForService();
    void serviceOwnerKnown(QDBusPendingCallWatcher *call);
    void activatableNamesKnown(QDBusPendingCallWatcher *call);
    void searchItem();
    void itemSearched(QDBusPendingCallWatcher *call);
    void readItem(bool locked);
    void itemRead(QKeychain::Job *job, bool locked);
    void keyringHoldsNoKey();
    void writeKey(const SecureBytes &key, bool fromKeyFile);
    void keyWritten(QKeychain::Job *job, const SecureBytes &key, bool fromKeyFile);
    void keyReadBack(QKeychain::Job *job, const SecureBytes &key, bool fromKeyFile);
    void settleLeftoverKeyFile(const SecureBytes &keyringKey);
    void useKeyring(const SecureBytes &key);
    void useKeyFile(const QString &why);
    void retryLater(const QString &why);
    void finish(Source source);

    QDBusConnection bus_;
    QTimer retryTimer_;
    Source source_ = Source::Undecided;
    bool waitingReported_ = false;
    bool unlockAsked_ = false;
};
