// Crash reports: the dump's name, the gzip file, the salted hash, the question
// and the upload against the reference server, and a real crash of the agent's
// executable that leaves its dump and starts the reporter.

#include "app/crashreporter.h"
#include "app/dumpfileuploader.h"
#include "browser/browserfixture.h"
#include "platform/crashhandler.h"
#include "platform/gzipfile.h"
#include "platform/md5helper.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QMessageBox>
#include <QSettings>
#include <QtTest>

#include <csignal>

using namespace BrowserTest;

class tst_CrashReports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dumpPath_data();
    void dumpPath();
    void gzipOpensWithGzip_data();
    void gzipOpensWithGzip();
    void hashIsSaltThenFile();
    void yesUploadsTheCompressedDump();
    void noUploadsNothingAndKeepsTheDump();
    void unreadableDumpEndsWithoutAQuestion_data();
    void unreadableDumpEndsWithoutAQuestion();
    void crashLeavesDumpAndStartsReporter_data();
    void crashLeavesDumpAndStartsReporter();
    void crashWithoutTemporaryFolderEndsAsUsual();

private:
    // Writes content under a fixed dump name in the temporary folder and returns its path, or an
    // empty string when opening fails or not every byte is written; a second call in one test
    // overwrites the same file.
    QString writeDump(const QByteArray &content);
    // Starts the agent's executable told to crash as kind, with its own HOME and
    // tempDir as its temporary folder, and waits for its end.
    void runCrashingAgent(QProcess *agent, const QByteArray &kind, const QString &tempDir);
    // Process ids of running reporters for dumpPath.
    QList<qint64> reporters(const QString &dumpPath) const;

    // Recreated by init and dropped by cleanup, so no file outlives one test row.
    std::unique_ptr<QTemporaryDir> tmp_;
};

void tst_CrashReports::init()
{
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    // Code under test that writes to the temporary folder, such as the reporter's exception.gz, is
    // steered here, which lets the test find its output by name.
    qputenv("TMPDIR", QFile::encodeName(tmp_->path()));
}

void tst_CrashReports::cleanup()
{
    // The variable is cleared before the folder goes, so nothing later resolves TMPDIR to a
    // deleted path.
    qunsetenv("TMPDIR");
    tmp_.reset();
}

QString tst_CrashReports::writeDump(const QByteArray &content)
{
    const QString path =
        tmp_->filePath(QStringLiteral("korvel-orvix-1.1.3.7-01-02-2026-03-04-05.dmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

QList<qint64> tst_CrashReports::reporters(const QString &dumpPath) const
{
    QList<qint64> found;
    // Entries that are not processes, and processes that end meanwhile, fail to open their cmdline
    // and are skipped.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // cmdline holds the arguments separated by NUL bytes, so splitting on '\0' gives each
        // argument whole and the match compares exact arguments, not substrings.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        // Both the flag and the path, encoded as the file system expects, must appear, so a
        // reporter for another dump is not counted.
        if (arguments.contains("--crash-report") && arguments.contains(QFile::encodeName(dumpPath)))
            found << pid.toLongLong();
    }
    return found;
}

void tst_CrashReports::dumpPath_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QDateTime>("started");
    QTest::addColumn<QString>("expected");

    // One start time shared by rows; its single-digit month, day, hour, minute and second show the
    // zero padding in the name.
    const QDateTime start(QDate(2026, 3, 7), QTime(9, 5, 2));
    QTest::newRow("month, day, full year, time, all padded")
        << "korvel-orvix"
        << "1.1.3.7" << start << "/t/korvel-orvix-1.1.3.7-03-07-2026-09-05-02.dmp";
    QTest::newRow("two-digit fields")
        << "korvel-orvix"
        << "10.0.65535.2" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))
        << "/t/korvel-orvix-10.0.65535.2-12-31-2026-23-59-58.dmp";
    QTest::newRow("a version of three parts gives no dump") << "korvel-orvix"
                                                            << "1.1.3" << start << "";
    QTest::newRow("a part beyond 16 bits gives no dump") << "korvel-orvix"
                                                         << "1.1.3.70000" << start << "";
    // "!" is a marker for this test, not a path: it selects the branch that passes an empty folder
    // to dumpPath.
    QTest::newRow("no temporary folder gives no dump") << "korvel-orvix"
                                                       << "1.1.3.7" << start << "!";
}

void tst_CrashReports::dumpPath()
{
    QFETCH(QString, base);
    QFETCH(QString, version);
    QFETCH(QDateTime, started);
    QFETCH(QString, expected);

    const QString name = CrashHandler::dumpName(base, version);
    // Three outcomes per row: "!" checks that an empty folder gives an empty path, an empty
    // expected value checks that dumpName refuses the version, and anything else is the full path.
    if (expected == "!") {
        QCOMPARE(CrashHandler::dumpPath(QString(), name, started), QString());
        return;
    }
    if (expected.isEmpty()) {
        QCOMPARE(name, QString());
        return;
    }
    QCOMPARE(CrashHandler::dumpPath(QStringLiteral("/t"), name, started), expected);
    // chopped(4) drops ".dmp", so a path ending in "-09-05-02.dmp" is announced as the same path
    // ending in "-09-05-02.gz".
    QCOMPARE(CrashReporter::announcedName(expected), expected.chopped(4) + ".gz");
}

void tst_CrashReports::gzipOpensWithGzip_data()
{
    QTest::addColumn<QByteArray>("content");

    // Empty input must still produce a gzip stream that decompresses to nothing.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("Korvel Orvix crash report\nsignal: 11 (SIGSEGV)\n");
    QByteArray binary;
    for (uint i = 0; i < 300000; ++i)
        binary.append(char((i * 7919u) >> 3));
    // A few hundred kilobytes of varied bytes, so the round trip covers far more than a short
    // text.
    QTest::newRow("300 kB of binary") << binary;
}

void tst_CrashReports::gzipOpensWithGzip()
{
    QFETCH(QByteArray, content);

    const QString path = tmp_->filePath(QStringLiteral("exception.gz"));
    QVERIFY(GzipFile::write(path, content));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray gzip = file.readAll();
    // Magic, deflate, no flags, modification time 0, maximum compression, unknown OS.
    QCOMPARE(gzip.left(10).toHex(), QByteArray("1f8b08000000000002ff"));

    // The system gzip tool is the judge: decompressing to standard output must give back exactly
    // the input bytes and exit with 0.
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-d"), QStringLiteral("-c"), path});
    QVERIFY(gunzip.waitForFinished(10000));
    QCOMPARE(gunzip.exitCode(), 0);
    QCOMPARE(gunzip.readAllStandardOutput(), content);
}

void tst_CrashReports::hashIsSaltThenFile()
{
    const QString path = writeDump("dump bytes");
    const QByteArray salt = DumpFileUploader::salt();
    // The uploader's salt is eight bytes; the same size is passed literally in the missing-file
    // check below.
    QCOMPARE(salt.size(), 8);
    const QString hash = MD5Helper::fileHash(path, salt.constData(), salt.size());

    // md5sum of the salt and the file, written one after the other.
    const QString joined = tmp_->filePath(QStringLiteral("joined"));
    QFile file(joined);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(salt + QByteArray("dump bytes"));
    file.close();
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {joined});
    QVERIFY(md5sum.waitForFinished(10000));
    // md5sum prints 32 hex digits before the file name, so only those are compared; this also
    // needs the helper to use the same lower-case hex as md5sum.
    QCOMPARE(hash.toLatin1(), md5sum.readAllStandardOutput().left(32));
    // A file that cannot be opened yields an empty string rather than a hash of the salt alone.
    QCOMPARE(MD5Helper::fileHash(tmp_->filePath(QStringLiteral("missing")), salt.constData(), 8),
             QString());
}

void tst_CrashReports::yesUploadsTheCompressedDump()
{
    DevServer server;
    QVERIFY(server.start());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
        settings.setValue(CrashReporter::EndpointKey, server.url("/crashreport").toString());
    }
    QByteArray content("Korvel Orvix crash report\n");
    // About 200 kB of one repeated byte after the header makes the dump large and highly
    // compressible.
    content += QByteArray(200000, 'm');
    const QString dumpPath = writeDump(content);

    CrashReporter reporter(dumpPath);
    QSignalSpy finished(&reporter, &CrashReporter::finished);
    reporter.start();
    // start shows the question at once: it is reachable without waiting, and its text names the
    // dump's full path.
    QVERIFY(reporter.question());
    QVERIFY(reporter.question()->text().contains(dumpPath));
    QVERIFY(reporter.question()->text().endsWith("Send this file to Korvel?"));
    reporter.question()->button(QMessageBox::Yes)->click();
    QVERIFY(finished.wait(Timeout));
    // The signal's first argument reports success.
    QCOMPARE(finished.first().first().toBool(), true);

    // exception.gz in the temporary folder holds the dump.
    const QString compressed = tmp_->filePath(QStringLiteral("exception.gz"));
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), compressed});
    QVERIFY(gunzip.waitForFinished(10000));
    QCOMPARE(gunzip.readAllStandardOutput(), content);

    // One request, with the product code, the salted hash and the one part.
    const QList<QJsonObject> records = server.records(QStringLiteral("/crashreport"));
    QCOMPARE(records.size(), 1);
    const QJsonObject headers = records.first().value("headers").toObject();
    QCOMPARE(records.first().value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(headers.value("productcode").toString(), QStringLiteral("5"));
    const QByteArray salt = DumpFileUploader::salt();
    // The hash header is the salted MD5 of the compressed file, not of the original dump.
    QCOMPARE(headers.value("tessaline-log-hash").toString(),
             MD5Helper::fileHash(compressed, salt.constData(), salt.size()));
    QVERIFY(headers.value("content-type").toString().startsWith("multipart/form-data; boundary="));
    // The reference server records the body as JSON text describing its multipart parts; parsing
    // it gives the parts array.
    const QJsonArray parts =
        QJsonDocument::fromJson(records.first().value("body").toString().toUtf8())
            .object()
            .value("parts")
            .toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts.first().toObject();
    QCOMPARE(part.value("name").toString(), QStringLiteral("file"));
    QCOMPARE(part.value("filename").toString(), CrashReporter::announcedName(dumpPath));
    QCOMPARE(part.value("contentType").toString(), QStringLiteral("application/octet-stream"));
    QFile gz(compressed);
    QVERIFY(gz.open(QIODevice::ReadOnly));
    // The part's recorded md5 must match the plain MD5 of exception.gz, tying the uploaded bytes
    // to the file on disk.
    QCOMPARE(part.value("md5").toString(),
             QString::fromLatin1(
                 QCryptographicHash::hash(gz.readAll(), QCryptographicHash::Md5).toHex()));
}

void tst_CrashReports::noUploadsNothingAndKeepsTheDump()
{
    DevServer server;
    QVERIFY(server.start());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
        settings.setValue(CrashReporter::EndpointKey, server.url("/crashreport").toString());
    }
    const QString dumpPath = writeDump("a dump");
    CrashReporter reporter(dumpPath);
    QSignalSpy finished(&reporter, &CrashReporter::finished);
    reporter.start();
    QVERIFY(reporter.question());
    reporter.question()->button(QMessageBox::No)->click();
    // The answer may end the reporter inside the click, so a signal already counted is accepted
    // instead of waiting for one that has already come.
    QVERIFY(finished.count() == 1 || finished.wait(Timeout));
    // A short pause gives any stray request time to reach the server before its records are read.
    QTest::qWait(200);
    QVERIFY(server.records(QStringLiteral("/crashreport")).isEmpty());
    QVERIFY(QFileInfo::exists(dumpPath));
    // Answering no leaves the original dump in place and produces no compressed copy.
    QVERIFY(!QFileInfo::exists(tmp_->filePath(QStringLiteral("exception.gz"))));
}

void tst_CrashReports::unreadableDumpEndsWithoutAQuestion_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << "missing.dmp";
    // "." resolves to the temporary folder itself, a path that exists but is no file.
    QTest::newRow("a folder") << ".";
}

void tst_CrashReports::unreadableDumpEndsWithoutAQuestion()
{
    QFETCH(QString, path);

    CrashReporter reporter(tmp_->filePath(path));
    QSignalSpy finished(&reporter, &CrashReporter::finished);
    reporter.start();
    // finished is counted without waiting: for an unreadable dump it is emitted from within start.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!reporter.question());

    // The executable, asked to report such a file, says so and ends with 1.
    QProcess process;
    // The executable to run is named by an environment variable set for the test run.
    process.start(qEnvironmentVariable("KORVEL_ORVIX"),
                  {QStringLiteral("--crash-report"), tmp_->filePath(path)});
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("cannot read the crash dump"));
}

void tst_CrashReports::crashLeavesDumpAndStartsReporter_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");

    QTest::newRow("segmentation fault") << QByteArray("segv") << int(SIGSEGV) << "SIGSEGV";
    QTest::newRow("abort") << QByteArray("abort") << int(SIGABRT) << "SIGABRT";
    QTest::newRow("floating point") << QByteArray("fpe") << int(SIGFPE) << "SIGFPE";
}

void tst_CrashReports::crashLeavesDumpAndStartsReporter()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, signal);
    QFETCH(QString, name);

    // File names carry whole seconds, so the lower bound is moved back one second, which keeps a
    // start just before a second boundary from failing the check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QProcess agent;
    runCrashingAgent(&agent, kind, tmp_->path());
    QCOMPARE(agent.exitStatus(), QProcess::CrashExit);
    // waitpid's view: ended by the signal itself, not by an exit code.
    QCOMPARE(agent.exitCode(), signal);

    // Exactly one dump must exist; the pattern pins the base and version and leaves the timestamp
    // free.
    const QStringList dumps =
        QDir(tmp_->path()).entryList({QStringLiteral("korvel-orvix-1.1.3.7-*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    const QString dumpPath = tmp_->filePath(dumps.first());
    // The name carries the start of the run.
    const QDateTime started =
        QDateTime::fromString(dumps.first().mid(21, 19), QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
    QVERIFY2(started >= before && started <= QDateTime::currentDateTime(),
             qPrintable(dumps.first()));
    // Neither group nor others may read the dump.
    QCOMPARE(QFileInfo(dumpPath).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());

    QFile dump(dumpPath);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.startsWith("Korvel Orvix crash report\nversion: 1.1.3.7\n"));
    // The signal line gives the number followed by its name in parentheses, as in the data rows'
    // SIGSEGV, SIGABRT and SIGFPE.
    QVERIFY2(text.contains(QStringLiteral("signal: %1 (%2)").arg(signal).arg(name).toLatin1()),
             text.left(300).constData());
    QVERIFY(text.contains("\nregisters:\n"));
    // Frames as module and offset, among them the agent's own executable.
    QVERIFY(text.contains("\nbacktrace:\n  #0 "));
    QVERIFY(text.contains("bin/korvel-orvix+0x"));
    QVERIFY(text.contains("\nmaps:\n"));
    QVERIFY(text.contains("[stack]"));

    // The reporter runs as a process of its own, asking about this dump.
    QList<qint64> running;
    // The reporter starts apart from the agent; the wait polls /proc until one shows up for this
    // dump, keeping the pids it found.
    QVERIFY(QTest::qWaitFor([&] { return !(running = reporters(dumpPath)).isEmpty(); }, Timeout));
    // Reporters are killed so that none keeps running; the no-folder test's scan for any reporter
    // would otherwise find them.
    for (const qint64 pid : qAsConst(running))
        ::kill(pid_t(pid), SIGKILL);
}

void tst_CrashReports::runCrashingAgent(QProcess *agent, const QByteArray &kind,
                                        const QString &tempDir)
{
    // Starts from the caller's environment and overrides only what the agent needs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable tells the agent which fault to raise, as given by the data rows: "segv",
    // "abort" or "fpe".
    environment.insert(QStringLiteral("ORVIX_TEST_CRASH"), QString::fromLatin1(kind));
    environment.insert(QStringLiteral("TMPDIR"), tempDir);
    // Home, data and config folders point inside the test folder, so the agent works with no
    // settings of the real user.
    environment.insert(QStringLiteral("HOME"), tmp_->filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), tmp_->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp_->filePath(QStringLiteral("config")));
    agent->setProcessEnvironment(environment);
    // The agent's error output passes through to the test's own, while its standard output is
    // discarded.
    agent->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent->setStandardOutputFile(QProcess::nullDevice());
    agent->start(qEnvironmentVariable("KORVEL_ORVIX"), QStringList());
    QVERIFY(agent->waitForStarted(Timeout));
    QVERIFY(agent->waitForFinished(Timeout));
}

void tst_CrashReports::crashWithoutTemporaryFolderEndsAsUsual()
{
    // No dump can be written: the process ends with its signal all the same, and
    // no reporter starts for a file that is not there.
    const QString missing = tmp_->filePath(QStringLiteral("no/such/folder"));
    QProcess agent;
    runCrashingAgent(&agent, "segv", missing);
    QCOMPARE(agent.exitStatus(), QProcess::CrashExit);
    QCOMPARE(agent.exitCode(), int(SIGSEGV));
    // Gives a reporter, if one were started, time to appear in /proc.
    QTest::qWait(500);
    // Searched recursively through the whole test folder, so a dump written anywhere below it is
    // found.
    QDirIterator it(tmp_->path(), {QStringLiteral("*.dmp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QVERIFY(!it.hasNext());
    // Any process carrying the flag fails the test, not only one for a given dump.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            QVERIFY(!cmdline.readAll().split('\0').contains("--crash-report"));
    }
}

QTEST_MAIN(tst_CrashReports)
#include "tst_crashreports.moc"
