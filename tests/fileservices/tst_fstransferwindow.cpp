/*
 * Drives FSTransferWindow either through its slots directly or through the FSFileUtilitiesEventer
 * relay, whose signals reach the window later, so those checks poll with QTRY. The window shows
 * modally on a start and hides on a finish unless an error came, in which case it keeps its close
 * button and message until the button is clicked. The last test runs a whole local copy on a
 * std::thread and checks that the worker reported at the start lives until the window has taken
 * both the start and the finish.
 */
#include "fileservices/copyworker.h"
#include "fileservices/fsfileutilities.h"
#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/fstransferwindow.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// The transfer window as the relay and the workers drive it.
class tst_FSTransferWindow : public QObject
{
    Q_OBJECT

private slots:
    void averageOverFiles_data();
    void averageOverFiles();
    void errorStaysUntilClosed();
    void transferEndingBeforeItsStartArrives();
};

void tst_FSTransferWindow::averageOverFiles_data()
{
    QTest::addColumn<StringToIntMap>("progress");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");

    // The value sums each file's percentage and the maximum allows 100 per file, so 50 + 100 = 150
    // of 200; with nothing reported the maximum stays 100.
    QTest::newRow("two files at 50 and 100") << StringToIntMap{{"a", 50}, {"b", 100}} << 150 << 200;
    QTest::newRow("one file halfway") << StringToIntMap{{"a", 50}} << 50 << 100;
    QTest::newRow("no progress reported yet") << StringToIntMap{} << 0 << 100;
}

void tst_FSTransferWindow::averageOverFiles()
{
    QFETCH(StringToIntMap, progress);
    QFETCH(int, value);
    QFETCH(int, maximum);

    FSTransferWindow window;
    // No worker is passed; the window is driven by calling its slots.
    window.startedTransfer(QStringLiteral("/src"), nullptr);
    QVERIFY(window.isVisible());
    QVERIFY(window.windowModality() == Qt::ApplicationModal);
    window.fsProgressUpdate(progress);
    QCOMPARE(window.progressValue(), value);
    QCOMPARE(window.progressMaximum(), maximum);
    window.transferFinished();
    QVERIFY(!window.isVisible());
}

void tst_FSTransferWindow::errorStaysUntilClosed()
{
    FSTransferWindow window;
    FSFileUtilitiesEventer *eventer = FSFileUtilitiesEventer::instance();
    eventer->raiseStartedTransfer(QStringLiteral("/src"), nullptr);
    eventer->raiseTransferError(QStringLiteral("The upload of a.txt failed"));
    eventer->raiseTransferFinished();
    QTRY_VERIFY(window.closeButtonShown());
    // Leaves time for any late hide to arrive; the error must keep the window shown.
    QTest::qWait(50);
    QVERIFY(window.isVisible());
    QCOMPARE(window.statusText(), QStringLiteral("The upload of a.txt failed"));

    // Clicking the close button hides the window and clears its message.
    QTest::mouseClick(window.findChild<QPushButton *>(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QVERIFY(window.statusText().isEmpty());

    // An error with no transfer running shows the close button again, and the next start hides it.
    eventer->raiseTransferError(QStringLiteral("failed again"));
    QTRY_VERIFY(window.closeButtonShown());
    eventer->raiseStartedTransfer(QStringLiteral("/src"), nullptr);
    QTRY_VERIFY(!window.closeButtonShown());
    QVERIFY(window.isVisible());
}

void tst_FSTransferWindow::transferEndingBeforeItsStartArrives()
{
    // A whole transfer runs on another thread before this thread delivers its
    // start to the window: the worker must still be there when it does.
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("to"));
    QFile file(tmp.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
    file.close();

    FSTransferWindow window;
    QSignalSpy started(FSFileUtilitiesEventer::instance(),
                       &FSFileUtilitiesEventer::startedTransfer);
    QByteArray answer;
    std::thread transfer([&] {
        answer =
            FSFileUtilities::copyLocalToLocal(tmp.path(), {"a.txt"}, tmp.filePath("to"), false);
    });
    // Joined before this thread runs its event loop, so the start and finish are still queued for
    // the window when the checks below run.
    transfer.join();
    // The JSON answer holds true for the one file copied.
    QVERIFY(answer.contains("true"));
    QCOMPARE(started.size(), 1);
    QPointer<CopyWorker> worker = started.at(0).at(1).value<CopyWorker *>();
    QVERIFY(worker);
    // Start, then finish: shown briefly, then hidden; the worker goes after.
    QTRY_VERIFY(!worker);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(tst_FSTransferWindow)
#include "tst_fstransferwindow.moc"
