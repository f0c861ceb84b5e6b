#include "platform/singleinstance.h"

#include <QtTest>

#include <csignal>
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

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
