/*
 * Checks UnixSignalWatcher, which turns SIGTERM, SIGINT and SIGHUP raised in the process into its
 * signalReceived Qt signal, carrying the signal number. On destruction it puts back the handlers
 * it found, and only one instance watches at a time.
 */
#include "platform/unixsignalwatcher.h"

#include <QtTest>

#include <csignal>

class tst_UnixSignalWatcher : public QObject
{
    Q_OBJECT

private slots:
    void deliversSignal_data();
    void deliversSignal();
    void restoresPreviousHandlers();
    void oneWatcherAtATime();
};

void tst_UnixSignalWatcher::deliversSignal_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_UnixSignalWatcher::deliversSignal()
{
    QFETCH(int, signalNumber);

    UnixSignalWatcher watcher;
    QVERIFY(watcher.isWatching());
    QSignalSpy received(&watcher, &UnixSignalWatcher::signalReceived);
    // Delivered to this process; without the watcher it would end the test.
    QCOMPARE(raise(signalNumber), 0);
    QCOMPARE(raise(signalNumber), 0);
    // QTRY_COMPARE runs the event loop until both emissions arrive. Two raises must give two
    // signals, not one merged signal.
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
    QCOMPARE(received.at(1).at(0).toInt(), signalNumber);
}

void tst_UnixSignalWatcher::restoresPreviousHandlers()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved = {};
    // SIG_IGN is installed first so the test can see the watcher replace it and then restore it.
    // saved restores the original handler at the end.
    QCOMPARE(sigaction(SIGHUP, &ignore, &saved), 0);
    {
        UnixSignalWatcher watcher;
        struct sigaction during = {};
        sigaction(SIGHUP, nullptr, &during);
        QVERIFY(during.sa_handler != SIG_IGN);
    }
    struct sigaction after = {};
    sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    sigaction(SIGHUP, &saved, nullptr);
}

void tst_UnixSignalWatcher::oneWatcherAtATime()
{
    UnixSignalWatcher first;
    UnixSignalWatcher second;
    QVERIFY(first.isWatching());
    // A second watcher made while the first is alive does not watch. Only the first watcher's spy
    // is expected to count the raised signal.
    QVERIFY(!second.isWatching());
    QSignalSpy received(&first, &UnixSignalWatcher::signalReceived);
    QCOMPARE(raise(SIGTERM), 0);
    QTRY_COMPARE(received.count(), 1);
}

QTEST_GUILESS_MAIN(tst_UnixSignalWatcher)
#include "tst_unixsignalwatcher.moc"
