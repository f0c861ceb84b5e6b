/*
 * Drives FileDownloader against a local HTTP fixture whose canned answers are registered once in
 * initTestCase. Each run creates a downloader for a URL and a target file, spies on four of its
 * signals through Run, starts it and waits for finished. It then checks the outcome, the file on
 * disk and the sequence of progress reports. Targets that cannot be created, and the refused URL
 * forms, must fail inside start, before any request or started signal, and leave any existing file
 * as it was.
 */
#include "app/filedownloader.h"

#include "httpfixture.h"

#include <QtTest>

class tst_FileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void download_data();
    void download();
    void targetThatCannotBeCreated_data();
    void targetThatCannotBeCreated();
    void refusedScheme_data();
    void refusedScheme();

private:
    HttpFixture http_;
    QTemporaryDir dir_;
};

namespace {

// Shared answer body: 200000 filler bytes and a readable tail, so a truncated download differs
// from it.
const QByteArray body = QByteArray(200000, 'x') + QByteArray("end of the installer");

// Spies on four signals of one downloader; it must be built before start so signals emitted within
// start are counted.
struct Run
{
    QSignalSpy started;
    QSignalSpy finished;
    QSignalSpy error;
    QSignalSpy progress;

    explicit Run(FileDownloader *d)
        : started(d, &FileDownloader::started)
        , finished(d, &FileDownloader::finished)
        , error(d, &FileDownloader::error)
        , progress(d, &FileDownloader::progress)
    {}
};

} // namespace

void tst_FileDownloader::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Short enough for the silent server below, long against the fixture's pauses.
    FileDownloader::setTransferTimeoutForTesting(2000);
    // The same header serves /broken, which promises the full length and sends only 1000 bytes.
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    http_.setAnswer("/sized", HttpFixture::answer("200 OK", length, body), 5000);
    // No length: the size is known only at the end.
    http_.setAnswer("/unsized", HttpFixture::answer("200 OK", QByteArray(), body), 5000);
    http_.setAnswer("/moved",
                    HttpFixture::answer("302 Found", "Location: /sized\r\nContent-Length: 0\r\n",
                                        QByteArray()));
    http_.setAnswer("/error", HttpFixture::answer("500 Internal Server Error",
                                                  "Content-Length: 5\r\n", "oops!"));
    // The connection breaks after part of the promised body.
    http_.setAnswer("/broken", HttpFixture::answer("200 OK", length, body.left(1000)));
    // Accepts the connection and never answers.
    http_.setSilent("/silent");
}

void tst_FileDownloader::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("busy");

    QTest::newRow("with length") << "/sized" << true << false;
    QTest::newRow("without length") << "/unsized" << true << true;
    QTest::newRow("redirected") << "/moved" << true << false;
    QTest::newRow("not found") << "/missing" << false << false;
    QTest::newRow("server error") << "/error" << false << false;
    QTest::newRow("broken connection") << "/broken" << false << false;
    QTest::newRow("server that never answers") << "/silent" << false << false;
}

void tst_FileDownloader::download()
{
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(bool, busy);

    // The target is "setup" plus the path without slashes, so "/sized" downloads to "setupsized"
    // and each row writes its own file.
    const QString target = dir_.filePath(QStringLiteral("setup") + QString(path).remove('/'));
    FileDownloader downloader(http_.url(path), target);
    Run run(&downloader);
    downloader.start();
    // started is emitted within start, before any waiting.
    QCOMPARE(run.started.count(), 1);
    QVERIFY(run.finished.wait(30000));

    QCOMPARE(run.finished.count(), 1);
    QCOMPARE(downloader.succeeded(), success);
    QCOMPARE(run.error.count(), success ? 0 : 1);
    if (success) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QVERIFY(!run.progress.isEmpty());
        const QList<QVariant> last = run.progress.last();
        // A successful run ends with a progress of 100 out of 100.
        QCOMPARE(last.at(0).toInt(), 100);
        QCOMPARE(last.at(1).toInt(), 100);
    } else {
        // Nothing half-written is left to be started.
        QVERIFY(!QFile::exists(target));
    }

    // Each report is (current, total): a total of 0 marks an indeterminate state with current 0,
    // and any other total must be 100 with current never going back; for example 0, 40, 100 passes
    // while 40, 30 fails.
    bool sawBusy = false;
    int previous = 0;
    for (const QList<QVariant> &p : qAsConst(run.progress)) {
        const int current = p.at(0).toInt();
        const int total = p.at(1).toInt();
        if (total == 0) {
            QCOMPARE(current, 0);
            sawBusy = true;
            continue;
        }
        QCOMPARE(total, 100);
        QVERIFY(current >= previous && current <= 100);
        previous = current;
    }
    // Only the download without a length is expected to report the indeterminate state.
    if (success)
        QCOMPARE(sawBusy, busy);
}

void tst_FileDownloader::targetThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("missing folder") << dir_.filePath(QStringLiteral("no/such/folder/setup.bin"));
    // An update URL ending in "/" names no file: the target is the folder itself.
    QTest::newRow("folder") << dir_.path() + QLatin1Char('/');
    QTest::newRow("empty") << QString();
}

void tst_FileDownloader::targetThatCannotBeCreated()
{
    QFETCH(QString, target);

    FileDownloader downloader(http_.url(QStringLiteral("/never")), target);
    Run run(&downloader);
    downloader.start();
    // The refusal is immediate: error is counted right after start, without waiting.
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(run.started.count(), 0);
    QVERIFY(!downloader.hasStarted());

    // A download that does start afterwards reaches the server; the first did not.
    FileDownloader other(http_.url(QStringLiteral("/sized")),
                         dir_.filePath(QStringLiteral("other")));
    QSignalSpy otherFinished(&other, &FileDownloader::finished);
    other.start();
    // Waiting for the second download runs the event loop, giving any request from the first the
    // chance to reach the server before the count is read.
    QVERIFY(otherFinished.wait(30000));
    QVERIFY(other.succeeded());
    QCOMPARE(http_.requestCount("/never"), 0);
    // The refused downloader never reports finished.
    QCOMPARE(run.finished.count(), 0);
}

void tst_FileDownloader::refusedScheme_data()
{
    QTest::addColumn<QString>("url");

    // Each of these the network access manager would read without complaint.
    QTest::newRow("local file") << QUrl::fromLocalFile(dir_.filePath("source.bin")).toString();
    QTest::newRow("resource") << QStringLiteral("qrc:/misc/license");
    QTest::newRow("inline data") << QStringLiteral("data:application/octet-stream,installer");
    QTest::newRow("no scheme") << QStringLiteral("setup.bin");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:9/setup.bin");
}

void tst_FileDownloader::refusedScheme()
{
    QFETCH(QString, url);

    // The local file behind the file URL exists with the full body, so its refusal is not caused
    // by a missing source.
    QFile source(dir_.filePath(QStringLiteral("source.bin")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(body);
    source.close();
    // Whatever was at the target stays as it was.
    const QString target = dir_.filePath(QStringLiteral("refused.bin"));
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("before");
    existing.close();

    FileDownloader downloader(QUrl(url), target);
    Run run(&downloader);
    downloader.start();
    QCOMPARE(run.error.count(), 1);
    QCOMPARE(run.started.count(), 0);
    QVERIFY(!downloader.hasStarted());
    QVERIFY(!downloader.succeeded());
    // Reopening the target shows it still holds "before".
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("before"));
}

QTEST_GUILESS_MAIN(tst_FileDownloader)
#include "tst_filedownloader.moc"
