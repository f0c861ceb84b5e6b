#include "platform/stoprequest.h"
#include "platform/stoprequestlistener.h"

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

// Posts the request from a child process, as "korvel-orvix --stop" does.
bool postFromAnotherProcess(const QString &name)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(StopRequest::post(name) ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    void listenerReportsEachRequest();
    void listenerStopsWithoutARequest();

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
    QVERIFY(postFromAnotherProcess(name_));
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

void tst_StopRequest::listenerReportsEachRequest()
{
    // A request posted before the listener started is not one for it.
    QVERIFY(StopRequest::post(name_));
    StopRequestListener listener(name_);
    QSignalSpy requested(&listener, &StopRequestListener::requested);
    QVERIFY(listener.start());
    QVERIFY(listener.isListening());

    // Posted by another process, delivered on this thread without a timer.
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(postFromAnotherProcess(name_));
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), round, 1000);
    }
    listener.stop();
    QVERIFY(!listener.isListening());
    QCOMPARE(requested.count(), 2);
}

void tst_StopRequest::listenerStopsWithoutARequest()
{
    StopRequestListener listener(name_);
    QSignalSpy requested(&listener, &StopRequestListener::requested);
    QVERIFY(listener.start());
    listener.stop();
    QVERIFY(!listener.isListening());

    // The wake-up it used is no request: a new start reports nothing, then
    // the next real request.
    QVERIFY(listener.start());
    QTest::qWait(50);
    QCOMPARE(requested.count(), 0);
    QVERIFY(StopRequest::post(name_));
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 1000);
    listener.stop();

    // A semaphore the system refuses: no thread waits.
    StopRequestListener refused(QStringLiteral("/orvix-test-stop/%1").arg(getpid()));
    QVERIFY(!refused.start());
    QVERIFY(!refused.isListening());
}

QTEST_GUILESS_MAIN(tst_StopRequest)
#include "tst_stoprequest.moc"
