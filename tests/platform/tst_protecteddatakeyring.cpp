// The protection key in the desktop's keyring. Run twice by CTest: inside a
// D-Bus session of its own with a real gnome-keyring daemon (with-keyring.sh),
// and without any session bus; each test skips in the run it is not for.
#include "platform/protecteddata.h"
#include "platform/protecteddatakeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtTest>

#include <qt5keychain/keychain.h>

#include <memory>

namespace {

const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service passes it: (oayays).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Secret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Secret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Secret)

namespace {

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path,
                                          interface, method);
}

bool lockLogin()
{
    QDBusMessage call =
        secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// What the user does at the desktop's unlock prompt, without the prompt.
bool unlockLogin()
{
    QDBusMessage open = secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                                    QStringLiteral("org.freedesktop.Secret.Service"),
                                    QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    Secret secret;
    secret.session = opened.arguments().at(1).value<QDBusObjectPath>();
    secret.value = qgetenv("ORVIX_KEYRING_PASSWORD");
    secret.contentType = QStringLiteral("text/plain");
    QDBusMessage unlock =
        secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                    QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(loginCollection)) << QVariant::fromValue(secret);
    return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

// The keyring's entry, read the way any other program of the user would.
QByteArray keyringEntry(QKeychain::Error *error = nullptr)
{
    QKeychain::ReadPasswordJob job(QLatin1String(ProtectedDataKeyring::serviceName));
    job.setAutoDelete(false);
    job.setKey(ProtectedDataKeyring::entryKey());
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    finished.wait(20000);
    if (error)
        *error = job.error();
    return job.binaryData();
}

bool removeKeyringEntry()
{
    QKeychain::DeletePasswordJob job(QLatin1String(ProtectedDataKeyring::serviceName));
    job.setAutoDelete(false);
    job.setKey(ProtectedDataKeyring::entryKey());
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.wait(20000) &&
           (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
}

QByteArray sealed(const QByteArray &plain)
{
    QByteArray blob;
    if (!ProtectedData::protect(plain, QByteArrayLiteral("entropy"), &blob))
        return QByteArray();
    return blob;
}

QByteArray opened(const QByteArray &blob)
{
    QByteArray plain;
    ProtectedData::unprotect(blob, QByteArrayLiteral("entropy"), &plain);
    return plain;
}

} // namespace

class tst_ProtectedDataKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void withoutKeyringTheKeyFileStays();
    void newKeyGoesToTheKeyring();
    void keyFileMovesIntoTheKeyring();
    void lockedKeyringIsWaitedFor();

private:
    bool keyringRuns() const;
    // Why the keyring tests cannot run here; empty when they can.
    QString keyringMissing() const;
    // One start of the agent's key handling, until it is ready or the time is up.
    std::unique_ptr<ProtectedDataKeyring> startKeyring(int waitMs = 20000);

    QTemporaryDir dir_;
    QString keyFile_;
};

void tst_ProtectedDataKeyring::initTestCase()
{
    qDBusRegisterMetaType<Secret>();
    QVERIFY(dir_.isValid());
    keyFile_ = dir_.filePath(QStringLiteral("protecteddata.key"));
    ProtectedDataKeyring::setRetryIntervalForTesting(200);
}

void tst_ProtectedDataKeyring::init()
{
    QFile::remove(keyFile_);
    ProtectedData::setKeyFilePathForTesting(keyFile_);
    if (keyringRuns())
        QVERIFY(removeKeyringEntry());
}

void tst_ProtectedDataKeyring::cleanupTestCase()
{
    ProtectedDataKeyring::setRetryIntervalForTesting(0);
    ProtectedData::setKeyFilePathForTesting(QString());
}

bool tst_ProtectedDataKeyring::keyringRuns() const
{
    return qEnvironmentVariableIsSet("ORVIX_KEYRING_PASSWORD") &&
           !qEnvironmentVariableIsSet("ORVIX_KEYRING_UNAVAILABLE") &&
           QDBusConnection::sessionBus().isConnected();
}

QString tst_ProtectedDataKeyring::keyringMissing() const
{
    if (!qEnvironmentVariableIsSet("ORVIX_KEYRING_PASSWORD"))
        return QStringLiteral("runs in the keyring session (with-keyring.sh)");
    if (qEnvironmentVariableIsSet("ORVIX_KEYRING_UNAVAILABLE"))
        return QStringLiteral("no keyring daemon: ") +
               qEnvironmentVariable("ORVIX_KEYRING_UNAVAILABLE");
    return QString();
}

#define REQUIRE_KEYRING()                                                                          \
    do {                                                                                           \
        const QString missing = keyringMissing();                                                  \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),                                      \
                 "the private session bus is not there");                                          \
    } while (false)

std::unique_ptr<ProtectedDataKeyring> tst_ProtectedDataKeyring::startKeyring(int waitMs)
{
    auto keyring = std::make_unique<ProtectedDataKeyring>();
    QSignalSpy ready(keyring.get(), &ProtectedDataKeyring::ready);
    keyring->start();
    if (!keyring->isReady())
        ready.wait(waitMs);
    return keyring;
}

void tst_ProtectedDataKeyring::withoutKeyringTheKeyFileStays()
{
    if (qEnvironmentVariableIsSet("ORVIX_KEYRING_PASSWORD"))
        QSKIP("runs without a session bus");
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
    // A data folder that is not the usual one has an entry of its own.
    QCOMPARE(ProtectedDataKeyring::entryKey(), QStringLiteral("protecteddata ") + dir_.path());

    // Decided at once, within start(): the key file, made on first use.
    auto keyring = std::make_unique<ProtectedDataKeyring>();
    QSignalSpy ready(keyring.get(), &ProtectedDataKeyring::ready);
    keyring->start();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::KeyFile);
    const QByteArray blob = sealed("secret");
    QVERIFY(!blob.isEmpty());
    QVERIFY(QFile::exists(keyFile_));

    // The next start takes the same key from the same file.
    ProtectedData::setKeyFilePathForTesting(keyFile_);
    keyring = startKeyring();
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::KeyFile);
    QCOMPARE(opened(blob), QByteArray("secret"));
}

void tst_ProtectedDataKeyring::newKeyGoesToTheKeyring()
{
    REQUIRE_KEYRING();
    auto keyring = startKeyring();
    QVERIFY(keyring->isReady());
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    const QByteArray blob = sealed("secret");
    QVERIFY(!blob.isEmpty());
    // No key file: the key lives in the keyring only.
    QVERIFY(!QFile::exists(keyFile_));
    QCOMPARE(keyringEntry().size(), ProtectedData::KeySize);

    // The next start opens what this one sealed.
    ProtectedData::setKeyFilePathForTesting(keyFile_);
    keyring = startKeyring();
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    QCOMPARE(opened(blob), QByteArray("secret"));
    QVERIFY(!QFile::exists(keyFile_));
}

void tst_ProtectedDataKeyring::keyFileMovesIntoTheKeyring()
{
    REQUIRE_KEYRING();
    // Stores sealed under a key file, from the time before the keyring.
    const QByteArray blob = sealed("from the key file");
    QVERIFY(!blob.isEmpty());
    QVERIFY(QFile::exists(keyFile_));
    SecureBytes fileKey;
    QCOMPARE(ProtectedData::readKeyFile(&fileKey), ProtectedData::KeyFileState::Loaded);

    auto keyring = std::make_unique<ProtectedDataKeyring>();
    QSignalSpy ready(keyring.get(), &ProtectedDataKeyring::ready);
    QSignalSpy moved(keyring.get(), &ProtectedDataKeyring::keyFileMoved);
    keyring->start();
    QVERIFY(ready.count() == 1 || ready.wait(20000));
    // Usable at once, under the file's key.
    QCOMPARE(opened(blob), QByteArray("from the key file"));
    QVERIFY(moved.count() == 1 || moved.wait(20000));

    // The keyring holds that very key; the file is gone only now.
    const QByteArray entry = keyringEntry();
    QVERIFY(SecureBytes(entry.constData(), entry.size()) == fileKey);
    QVERIFY(!QFile::exists(keyFile_));
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    QCOMPARE(opened(blob), QByteArray("from the key file"));

    // And the next start reads it from there.
    ProtectedData::setKeyFilePathForTesting(keyFile_);
    keyring = startKeyring();
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    QCOMPARE(opened(blob), QByteArray("from the key file"));
}

void tst_ProtectedDataKeyring::lockedKeyringIsWaitedFor()
{
    REQUIRE_KEYRING();
    auto keyring = startKeyring();
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    const QByteArray blob = sealed("kept");
    const QByteArray key = keyringEntry();
    QCOMPARE(key.size(), ProtectedData::KeySize);

    // Locked, and nobody at the desktop to unlock it: QtKeychain alone would
    // report the entry as missing.
    QVERIFY(lockLogin());
    ProtectedData::setKeyFilePathForTesting(keyFile_);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("holds the protection key but cannot give it now"));
    keyring = std::make_unique<ProtectedDataKeyring>();
    QSignalSpy ready(keyring.get(), &ProtectedDataKeyring::ready);
    keyring->start();
    QVERIFY(!ready.wait(3000));
    QVERIFY(!keyring->isReady());
    // No key meanwhile, and none made: neither a key file nor a new entry.
    QVERIFY(!ProtectedData::isAvailable());
    QVERIFY(sealed("new").isEmpty());
    QVERIFY(opened(blob).isEmpty());
    QVERIFY(!QFile::exists(keyFile_));

    // The user unlocks the keyring: the stores open with the same key.
    QVERIFY(unlockLogin());
    QTest::ignoreMessage(QtWarningMsg, "The keyring answered; the stores open");
    QVERIFY(ready.wait(20000));
    QCOMPARE(keyring->source(), ProtectedDataKeyring::Source::Keyring);
    QCOMPARE(opened(blob), QByteArray("kept"));
    QCOMPARE(keyringEntry(), key);
    QVERIFY(!QFile::exists(keyFile_));
}

QTEST_GUILESS_MAIN(tst_ProtectedDataKeyring)
#include "tst_protecteddatakeyring.moc"
