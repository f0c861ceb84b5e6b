#include "platform/singleinstance.h"

#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        warnings << message;
}

// The file Qt derives a System V key from for a shared-memory segment
// ("qipc_sharedmemory_") or a semaphore ("qipc_systemsem_") under a key.
QString qtKeyFile(const char *prefix, const QString &key)
{
    QString name = QLatin1String(prefix);
    for (const QChar c : key) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            name += c;
    }
    name += QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir::tempPath() + QLatin1Char('/') + name;
}

// Some user id other than ours.
uid_t otherUser()
{
    return geteuid() == 65534 ? 65533 : 65534;
}

// Gives a segment or semaphore to another user, readable and writable by all,
// as another user could make it. We stay its creator, so the test can remove it.
bool handOver(const char *prefix, const QString &key, bool semaphore)
{
    const key_t systemKey = ftok(QFile::encodeName(qtKeyFile(prefix, key)).constData(), 'Q');
    if (systemKey == -1)
        return false;
    if (semaphore) {
        const int id = semget(systemKey, 0, 0);
        struct semid_ds info;
        union {
            int value;
            struct semid_ds *info;
        } argument;
        argument.info = &info;
        if (id == -1 || semctl(id, 0, IPC_STAT, argument) == -1)
            return false;
        info.sem_perm.uid = otherUser();
        info.sem_perm.mode = 0666;
        return semctl(id, 0, IPC_SET, argument) == 0;
    }
    const int id = shmget(systemKey, 0, 0);
    struct shmid_ds info;
    if (id == -1 || shmctl(id, IPC_STAT, &info) == -1)
        return false;
    info.shm_perm.uid = otherUser();
    info.shm_perm.mode = 0666;
    return shmctl(id, IPC_SET, &info) == 0;
}

} // namespace

// Each test uses a key of its own, so no running agent is involved.
class tst_SingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void userKey();
    void laterStartWakesTheFirst();
    void unacknowledgedTriggerStillLeaves();
    void keyIsFreeAfterTheFirstDetaches();
    void killedFirstIsReplaced();
    void anotherUsersObjectIsNotUsed_data();
    void anotherUsersObjectIsNotUsed();

private:
    QString key_;
};

void tst_SingleInstance::init()
{
    key_ = QStringLiteral("orvix-test-%1-%2")
               .arg(getpid())
               .arg(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_SingleInstance::userKey()
{
    QCOMPARE(SingleInstance::userKey(QStringLiteral("10A477AF-2ADE-497D-9994-7AF8613511B6")),
             QStringLiteral("10A477AF-2ADE-497D-9994-7AF8613511B6.%1").arg(geteuid()));
    QCOMPARE(QString::fromLatin1(SingleInstance::defaultKey),
             QStringLiteral("10A477AF-2ADE-497D-9994-7AF8613511B6"));
}

void tst_SingleInstance::laterStartWakesTheFirst()
{
    SingleInstance first(key_);
    QCOMPARE(first.claim(), SingleInstance::Role::First);
    QVERIFY(first.triggerSemaphore());
    // A braced UUID, 38 characters, fits the segment's text area.
    QCOMPARE(first.triggerKey().size(), 38);
    QVERIFY(!QUuid::fromString(first.triggerKey()).isNull());

    // The first agent's listener: take the trigger and acknowledge it.
    std::thread listener([&first] {
        first.triggerSemaphore()->acquire();
        first.acknowledgeTrigger();
    });
    SingleInstance second(key_);
    second.setAcknowledgeTimeout(60000);
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const SingleInstance::Role role = second.claim();
    qInstallMessageHandler(previous);
    listener.join();
    QCOMPARE(role, SingleInstance::Role::Second);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QVERIFY(!second.triggerSemaphore());
}

void tst_SingleInstance::unacknowledgedTriggerStillLeaves()
{
    SingleInstance first(key_);
    QCOMPARE(first.claim(), SingleInstance::Role::First);

    // Nobody listens: the later start gives up waiting and still leaves.
    SingleInstance second(key_);
    second.setAcknowledgeTimeout(50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not acknowledge"));
    QCOMPARE(second.claim(), SingleInstance::Role::Second);
}

void tst_SingleInstance::keyIsFreeAfterTheFirstDetaches()
{
    {
        SingleInstance first(key_);
        QCOMPARE(first.claim(), SingleInstance::Role::First);
    }
    SingleInstance next(key_);
    QCOMPARE(next.claim(), SingleInstance::Role::First);
}

void tst_SingleInstance::killedFirstIsReplaced()
{
    // A first agent that is killed leaves its segment and semaphore behind.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SingleInstance first(key_);
        if (first.claim() == SingleInstance::Role::First)
            raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    SingleInstance next(key_);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Removed the instance segment"));
    QCOMPARE(next.claim(), SingleInstance::Role::First);

    // And it is a working first instance.
    SingleInstance later(key_);
    later.setAcknowledgeTimeout(50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not acknowledge"));
    QCOMPARE(later.claim(), SingleInstance::Role::Second);
}

void tst_SingleInstance::anotherUsersObjectIsNotUsed_data()
{
    QTest::addColumn<bool>("semaphore");

    // Would pass for a running agent: this start would leave at once, every time.
    QTest::newRow("segment") << false;
    // Locks the segment: another user could hold it and keep every start waiting.
    QTest::newRow("lock semaphore") << true;
}

void tst_SingleInstance::anotherUsersObjectIsNotUsed()
{
    QFETCH(bool, semaphore);

    const QString key = SingleInstance::userKey(key_);
    // The segment as an agent would leave it, with the key of a semaphore that
    // another user could be waiting on.
    QSharedMemory foreignSegment(key);
    QSystemSemaphore foreignTrigger(QStringLiteral("orvix-test-trigger-%1").arg(getpid()), 0,
                                    QSystemSemaphore::Create);
    std::unique_ptr<QSystemSemaphore> foreignLock;
    if (semaphore) {
        foreignLock.reset(new QSystemSemaphore(key, 1, QSystemSemaphore::Create));
        QVERIFY(handOver("qipc_systemsem_", key, true));
    } else {
        QVERIFY(foreignSegment.create(128));
        QCOMPARE(foreignSegment.nativeKey(), qtKeyFile("qipc_sharedmemory_", key));
        const QByteArray trigger = foreignTrigger.key().toLatin1();
        memcpy(foreignSegment.data(), trigger.constData(), trigger.size() + 1);
        QVERIFY(handOver("qipc_sharedmemory_", key, false));
    }

    SingleInstance start(key_);
    start.setAcknowledgeTimeout(50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("belongs to another user"));
    QCOMPARE(start.claim(), SingleInstance::Role::Unprotected);
    QVERIFY(!start.triggerSemaphore());
    // Left as it was.
    if (!semaphore)
        QCOMPARE(QByteArray(static_cast<const char *>(foreignSegment.constData())),
                 foreignTrigger.key().toLatin1());
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
