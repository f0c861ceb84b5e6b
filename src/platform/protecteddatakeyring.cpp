/*
 * Decides where the protection key lives and hands that decision to ProtectedData. start() holds
 * every store back with waitForKey(), asks the session bus whether a Secret Service runs or can be
 * started, and searches it for this agent's entry. An unlocked entry is read through QtKeychain
 * and supplied as the key; a locked one makes the desktop ask the user once and is then searched
 * again on a timer; no entry moves the key file's key, or a new key, into the keyring, confirmed
 * by reading it back before the file is removed. Each step that finds no usable keyring falls back
 * to the key file, and finish() emits ready() on the first decision only.
 */
#include "protecteddatakeyring.h"

#include "platform/protecteddata.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>

#include <qt5keychain/keychain.h>

Q_LOGGING_CATEGORY(lcProtectedDataKeyring, "ProtectedDataKeyring", QtWarningMsg)

const char ProtectedDataKeyring::serviceName[] = "Korvel Orvix";
// entryKey() adds the key file's folder to this name when the folder is not the usual one.
const char ProtectedDataKeyring::keyName[] = "protecteddata";

namespace {

const char secretsService[] = "org.freedesktop.secrets";
const char secretsPath[] = "/org/freedesktop/secrets";
const char secretsInterface[] = "org.freedesktop.Secret.Service";
const char busService[] = "org.freedesktop.DBus";
const char busPath[] = "/org/freedesktop/DBus";

// Milliseconds between searches while the keyring cannot give the key.
const int defaultRetryInterval = 10000;
int retryInterval = defaultRetryInterval;

QDBusMessage busCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(busService), QLatin1String(busPath),
                                          QLatin1String(busService), QLatin1String(method));
}

// Takes the bytes by value and wipes that copy once the SecureBytes holds them.
SecureBytes secureCopy(QByteArray bytes)
{
    const SecureBytes copy(bytes.constData(), bytes.size());
    SecureBytes::wipe(bytes);
    return copy;
}

} // namespace

ProtectedDataKeyring::ProtectedDataKeyring(QObject *parent, const QDBusConnection &bus)
    : QObject(parent), bus_(bus)
{
    retryTimer_.setSingleShot(true);
    // A retry repeats only the item search, not the service check.
    connect(&retryTimer_, &QTimer::timeout, this, &ProtectedDataKeyring::searchItem);
    // Lets Qt D-Bus marshal the attribute map sent to SearchItems and the path lists it answers.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
}

ProtectedDataKeyring::~ProtectedDataKeyring() = default;

// For a key file in the usual folder under the home directory the entry is "protecteddata"; for
// one in /tmp/t it is "protecteddata /tmp/t", so tests with their own key file get their own
// entry.
QString ProtectedDataKeyring::entryKey()
{
    const QString usual = QDir::homePath() + QStringLiteral("/.local/share/Korvel/Korvel Orvix/");
    const QString folder =
        QFileInfo(ProtectedData::keyFilePath()).absolutePath() + QLatin1Char('/');
    if (QDir::cleanPath(folder) == QDir::cleanPath(usual))
        return QLatin1String(keyName);
    return QLatin1String(keyName) + QLatin1Char(' ') + QDir::cleanPath(folder);
}

void ProtectedDataKeyring::setRetryIntervalForTesting(int milliseconds)
{
    // Zero or a negative value restores the default of 10000.
    retryInterval = milliseconds > 0 ? milliseconds : defaultRetryInterval;
}

void ProtectedDataKeyring::start()
{
    // Once isReady() holds, a second start() changes nothing.
    if (isReady())
        return;
    // Until the keyring has answered, no store may make or use a key.
    ProtectedData::waitForKey();
    // Without a session bus there is no Secret Service to ask.
    if (!bus_.isConnected()) {
        useKeyFile(QStringLiteral("no session bus"));
        return;
    }
    askForService();
}

void ProtectedDataKeyring::askForService()
{
    // NameHasOwner asks whether the name is owned now, without starting the service.
    QDBusMessage call = busCall("NameHasOwner");
    call << QString::fromLatin1(secretsService);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &ProtectedDataKeyring::serviceOwnerKnown);
}

void ProtectedDataKeyring::serviceOwnerKnown(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<bool> reply = *call;
    // A bus that fails this query is not retried; the key file is used.
    if (reply.isError()) {
        useKeyFile(QStringLiteral("the session bus does not answer: ") + reply.error().message());
        return;
    }
    if (reply.value()) {
        searchItem();
        return;
    }
    // A keyring that the bus starts on demand counts as running.
    auto *watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(busCall("ListActivatableNames")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &ProtectedDataKeyring::activatableNamesKnown);
}

void ProtectedDataKeyring::activatableNamesKnown(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError() || !reply.value().contains(QLatin1String(secretsService))) {
        useKeyFile(QStringLiteral("no Secret Service on the session bus"));
        return;
    }
    searchItem();
}

void ProtectedDataKeyring::searchItem()
{
    // The Secret Service tells unlocked and locked items apart without asking
    // the user anything; QtKeychain alone reports a locked entry as missing.
    // These are the attributes QtKeychain gives its entries.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(secretsService), QLatin1String(secretsPath), QLatin1String(secretsInterface),
        QStringLiteral("SearchItems"));
    // Entries made for another key file folder differ in user and do not match.
    const QMap<QString, QString> attributes{{QStringLiteral("server"), QLatin1String(serviceName)},
                                            {QStringLiteral("user"), entryKey()}};
    call << QVariant::fromValue(attributes);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ProtectedDataKeyring::itemSearched);
}

void ProtectedDataKeyring::itemSearched(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    // SearchItems answers two lists of item paths: unlocked first, locked second.
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *call;
    if (reply.isError()) {
        const QDBusError::ErrorType type = reply.error().type();
        // A service that cannot be started is no keyring; one that is slow to
        // answer may hold the key.
        if (type == QDBusError::ServiceUnknown || type == QDBusError::NoServer ||
            reply.error().name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"))) {
            // A decision already taken, such as the key file after a failed read-back, is kept.
            if (isReady())
                return;
            useKeyFile(QStringLiteral("the Secret Service cannot be started: ") +
                       reply.error().message());
        } else {
            // Other errors, a timeout for one, may pass: the stores keep waiting and the search
            // repeats.
            retryLater(reply.error().message());
        }
        return;
    }
    const QList<QDBusObjectPath> unlocked = reply.argumentAt<0>();
    const QList<QDBusObjectPath> locked = reply.argumentAt<1>();
    // An unlocked match is read even when a locked one also matches.
    if (!unlocked.isEmpty()) {
        readItem(false);
    } else if (!locked.isEmpty()) {
        // The desktop asks the user to unlock it once; after that the keyring
        // is only watched until it is unlocked, without asking again and again.
        if (unlockAsked_) {
            retryLater(QStringLiteral("locked"));
        } else {
            unlockAsked_ = true;
            readItem(true);
        }
    } else {
        // Neither list has an entry: the keyring is reachable but holds no key.
        keyringHoldsNoKey();
    }
}

void ProtectedDataKeyring::readItem(bool locked)
{
    // For a locked entry the desktop asks the user to unlock the keyring.
    auto *job = new QKeychain::ReadPasswordJob(QLatin1String(serviceName), this);
    job->setKey(entryKey());
    connect(job, &QKeychain::Job::finished, this,
            [this, locked](QKeychain::Job *done) { itemRead(done, locked); });
    job->start();
}

void ProtectedDataKeyring::itemRead(QKeychain::Job *job, bool locked)
{
    auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
    if (!read)
        return;
    if (read->error() == QKeychain::NoError) {
        const SecureBytes key = secureCopy(read->binaryData());
        // Only a 32-byte value is used; anything else is searched again rather than overwritten.
        if (key.size() == ProtectedData::KeySize) {
            // The key file is settled before the keyring's key goes into use.
            settleLeftoverKeyFile(key);
            useKeyring(key);
        } else {
            retryLater(QStringLiteral("the keyring's entry holds no key"));
        }
        return;
    }
    if (read->error() == QKeychain::EntryNotFound && !locked) {
        // Removed between the search and the read.
        keyringHoldsNoKey();
        return;
    }
    // A locked read that fails, for any reason, waits for the unlock; other errors retry too.
    retryLater(locked ? QStringLiteral("locked") : read->errorString());
}

void ProtectedDataKeyring::keyringHoldsNoKey()
{
    SecureBytes fileKey;
    switch (ProtectedData::readKeyFile(&fileKey)) {
    case ProtectedData::KeyFileState::Loaded:
        // The stores open at once under the key they were written with; the
        // file goes only once the keyring has given the key back.
        ProtectedData::useKey(fileKey);
        // ready() fires here, before the keyring write, so the stores open on the file's key at
        // once and stay on it if the move fails.
        finish(Source::KeyFile);
        writeKey(fileKey, true);
        return;
    case ProtectedData::KeyFileState::Missing:
        // A new key is not supplied yet: the stores keep waiting until the keyring has given it
        // back, so nothing is sealed under a key that could be lost.
        writeKey(ProtectedData::makeKey(), false);
        return;
    case ProtectedData::KeyFileState::Unreadable:
    case ProtectedData::KeyFileState::Malformed:
        // The key file's own rules apply (left alone, or kept aside).
        useKeyFile(QStringLiteral("the key file cannot be moved"));
        return;
    }
}

void ProtectedDataKeyring::writeKey(const SecureBytes &key, bool fromKeyFile)
{
    auto *job = new QKeychain::WritePasswordJob(QLatin1String(serviceName), this);
    job->setKey(entryKey());
    QByteArray bytes(key.constData(), key.size());
    job->setBinaryData(bytes);
    SecureBytes::wipe(bytes);
    connect(job, &QKeychain::Job::finished, this,
            [this, key, fromKeyFile](QKeychain::Job *done) { keyWritten(done, key, fromKeyFile); });
    job->start();
}

void ProtectedDataKeyring::keyWritten(QKeychain::Job *job, const SecureBytes &key, bool fromKeyFile)
{
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcProtectedDataKeyring).noquote()
            << QStringLiteral("The keyring did not take the protection key (%1); it stays in "
                              "the key file")
                   .arg(job->errorString());
        // From the key file, the stores already use its key and the warning covers it; a new key
        // that was never supplied falls back to loading or making the key file.
        if (fromKeyFile)
            useKeyFile(QString());
        else
            useKeyFile(QStringLiteral("the keyring did not take a new key"));
        return;
    }
    // Confirmed only by what the keyring gives back.
    auto *read = new QKeychain::ReadPasswordJob(QLatin1String(serviceName), this);
    read->setKey(entryKey());
    connect(read, &QKeychain::Job::finished, this, [this, key, fromKeyFile](QKeychain::Job *done) {
        keyReadBack(done, key, fromKeyFile);
    });
    read->start();
}

void ProtectedDataKeyring::keyReadBack(QKeychain::Job *job, const SecureBytes &key,
                                       bool fromKeyFile)
{
    auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
    // The read must succeed and match byte for byte; a write the keyring accepted but does not
    // return counts as lost.
    const bool same =
        read && read->error() == QKeychain::NoError && secureCopy(read->binaryData()) == key;
    if (!same) {
        qCWarning(lcProtectedDataKeyring)
            << "The keyring did not give the protection key back; it stays in the key file";
        useKeyFile(fromKeyFile ? QString() : QStringLiteral("the keyring lost a new key"));
        return;
    }
    // The stores move to the keyring's key before the file is removed.
    useKeyring(key);
    if (fromKeyFile) {
        if (ProtectedData::removeKeyFile()) {
            qCDebug(lcProtectedDataKeyring) << "The key file moved into the keyring";
            emit keyFileMoved();
        } else {
            qCWarning(lcProtectedDataKeyring) << "The key file moved into the keyring but "
                                                 "could not be removed";
        }
    }
}

void ProtectedDataKeyring::settleLeftoverKeyFile(const SecureBytes &keyringKey)
{
    SecureBytes fileKey;
    if (ProtectedData::readKeyFile(&fileKey) != ProtectedData::KeyFileState::Loaded)
        return;
    // Same key: a move the last run did not finish is finished now.
    if (fileKey == keyringKey) {
        // A move whose confirmation the last run did not see.
        ProtectedData::removeKeyFile();
        emit keyFileMoved();
        return;
    }
    // A different key is renamed aside with a UTC millisecond stamp rather than deleted, so it is
    // kept.
    const QString file = ProtectedData::keyFilePath();
    const QString aside =
        file + QLatin1String(".aside-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    qCWarning(lcProtectedDataKeyring).noquote()
        << QStringLiteral("The key file %1 holds another key than the keyring; kept as %2")
               .arg(file, aside);
    QFile::rename(file, aside);
}

void ProtectedDataKeyring::useKeyring(const SecureBytes &key)
{
    // useKey() has already dropped the old key when it fails, so the stores wait until a retry
    // succeeds.
    if (!ProtectedData::useKey(key)) {
        retryLater(QStringLiteral("the keyring's key cannot be used"));
        return;
    }
    // A wait announced at warning level gets its end announced at warning level too.
    if (waitingReported_)
        qCWarning(lcProtectedDataKeyring) << "The keyring answered; the stores open";
    qCDebug(lcProtectedDataKeyring) << "The protection key is in the keyring";
    finish(Source::Keyring);
}

void ProtectedDataKeyring::useKeyFile(const QString &why)
{
    // An empty reason logs nothing; callers that have already warned pass one.
    if (!why.isEmpty())
        qCDebug(lcProtectedDataKeyring).noquote()
            << QStringLiteral("The protection key stays in the key file: %1").arg(why);
    ProtectedData::useKeyFile();
    finish(Source::KeyFile);
}

void ProtectedDataKeyring::retryLater(const QString &why)
{
    // Warns once per instance; later retries stay quiet.
    if (!waitingReported_) {
        waitingReported_ = true;
        qCWarning(lcProtectedDataKeyring).noquote()
            << QStringLiteral("The keyring holds the protection key but cannot give it now "
                              "(%1); the stores wait for it")
                   .arg(why);
    }
    // Starting the running single-shot timer again only postpones it, so one search at most is
    // pending from here.
    retryTimer_.start(retryInterval);
}

void ProtectedDataKeyring::finish(Source source)
{
    // ready() fires on the first decision only; a later change, such as key file to keyring after
    // a move, updates source_ without a second signal.
    const bool first = source_ == Source::Undecided;
    source_ = source;
    if (first)
        emit ready();
}
