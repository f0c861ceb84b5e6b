#include "platform/stoprequest.h"

#include <QtTest>

#include <QStringList>

#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

} // namespace

// Runs on a semaphore name of its own, so no running agent is asked to stop.
class tst_StopRequest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void agentName();
    void postedRequestIsSeenOnce();
    void resetDropsEarlierRequests();
    void requestFromAnotherProcess();
    void openFailureIsReportedOnce();

private:
    QString name_;
};

void tst_StopRequest::init()
{
    name_ = QStringLiteral("/orvix-test-stop.%1.%2")
                .arg(getpid())
                .arg(QString::fromLatin1(QTest::currentTestFunction()));
}

void tst_StopRequest::cleanup()
{
    sem_unlink(name_.toLocal8Bit().constData());
}

void tst_StopRequest::agentName()
{
    QCOMPARE(StopRequest::name(), QStringLiteral("/RSCYTCCJUM8195590_8.%1").arg(geteuid()));
}

void tst_StopRequest::postedRequestIsSeenOnce()
{
    StopRequest request(name_);
    QVERIFY(request.reset());
    QVERIFY(!request.check());

    // Like an event: posting twice before the check is still one request.
    QVERIFY(StopRequest::post(name_));
    QVERIFY(StopRequest::post(name_));
    QVERIFY(request.check());
    QVERIFY(!request.check());

    QVERIFY(StopRequest::post(name_));
    QVERIFY(request.check());
}

void tst_StopRequest::resetDropsEarlierRequests()
{
    // A request posted while no agent ran does not stop the next one.
    QVERIFY(StopRequest::post(name_));
    StopRequest request(name_);
    QVERIFY(request.reset());
    QVERIFY(!request.check());
}

void tst_StopRequest::requestFromAnotherProcess()
{
    StopRequest request(name_);
    QVERIFY(request.reset());
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(StopRequest::post(name_) ? 0 : 1);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(request.check());
}

void tst_StopRequest::openFailureIsReportedOnce()
{
    // A name the system refuses: the agent checks it every second.
    StopRequest request(QStringLiteral("/orvix-test-stop/%1").arg(getpid()));
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const bool opened = request.reset();
    bool seen = false;
    for (int i = 0; i < 5; ++i)
        seen = request.check() || seen;
    qInstallMessageHandler(previous);

    QVERIFY(!opened);
    QVERIFY(!seen);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains(QStringLiteral("Cannot open the stop request")));
}

QTEST_GUILESS_MAIN(tst_StopRequest)
#include "tst_stoprequest.moc"
