// Starts the real korvel-orvix executable (path in KORVEL_ORVIX) under the test's
// own HOME and XDG folders and watches its trace output on standard error.
#include "accounts/corvane.h"
#include "accounts/corvanemanager.h"
#include "accounts/corvanesettingflags.h"
#include "platform/securebytes.h"
#include "platform/singleinstance.h"
#include "platform/stoprequest.h"
#include "support/devserverprocess.h"
#include "support/processtree.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

const int startTimeout = 60000;

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Korvel/Korvel Orvix/");
}

QString lockPath()
{
    return dataDir() + QStringLiteral("safemode.lock");
}

QString nativeSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Korvel/Korvel Orvix.conf");
}

// One run of the agent, with its standard error collected as it comes.
class Agent
{
public:
    // Starts from a copy of the system environment and turns on debug logging for every category
    // except Qt's own, so the agent prints the trace lines these tests search for. The offscreen
    // platform lets it run with no display. Keeping the two channels separate means standard error
    // holds the log and standard output holds what --version and --help print.
    explicit Agent(const QString &tempDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("*.debug=true;qt.*.debug=false"));
        // The single-instance keys are per user; a temporary folder of its own
        // keeps these runs apart from any other agent of the same user.
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
    }

    // Kills an agent that is still running, for example after a failed QVERIFY returned early.
    // Otherwise it would keep its instance segment and lock file into the next test.
    ~Agent()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(startTimeout);
        }
    }

    // The start is asynchronous. Callers follow it with waitForReady or waitForExit, and
    // KORVEL_ORVIX has already been checked in initTestCase.
    void start(const QStringList &arguments = QStringList())
    {
        process_.start(QString::fromLocal8Bit(qgetenv("KORVEL_ORVIX")), arguments);
    }

    // Waits until standard error holds text; false when the agent ended first.
    bool waitForLog(const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!log().contains(text)) {
            // After the agent ends or the time limit passes, the log is checked once more, because
            // the last output can arrive together with the process's end.
            if (process_.state() == QProcess::NotRunning || timer.elapsed() > startTimeout)
                return log().contains(text);
            // This returns after at most 100 ms even when nothing arrives, so the loop keeps
            // rechecking the process state and the timer.
            process_.waitForReadyRead(100);
        }
        return true;
    }

    // The tests treat this trace line as the sign that the agent has finished starting and can be
    // woken, stopped or signalled.
    bool waitForReady() { return waitForLog(QStringLiteral("stop request listener started")); }

    bool waitForExit()
    {
        const bool ended = process_.waitForFinished(startTimeout);
        // Drains any standard error left after the end into stderr_, so later log() calls see the
        // whole trace even though the process is gone.
        log();
        return ended;
    }

    QString log()
    {
        // readAllStandardError empties Qt's buffer, so everything is kept in stderr_. Each log()
        // call returns the full history since start, which is what the count of wake messages in
        // secondStartWakesTheFirst relies on.
        stderr_ += process_.readAllStandardError();
        return QString::fromLocal8Bit(stderr_);
    }

    // Unlike log(), this keeps nothing: each call returns only what has not been read yet.
    QByteArray output() { return process_.readAllStandardOutput(); }
    QProcess &process() { return process_; }

    // Calls kill on the process id directly so that any signal number can be sent, including
    // SIGINT, SIGHUP and SIGKILL.
    void signal(int signalNumber)
    {
        ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
    }

private:
    QProcess process_;
    QByteArray stderr_;
};

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void informationOptions_data();
    void informationOptions();
    void secondStartWakesTheFirst();
    void killedAgentDoesNotBlockTheNextStart();
    void anotherUsersSegmentDoesNotStopTheStart();
    void safeModeAfterTwoUncleanEnds();
    void safeModeArgument_data();
    void safeModeArgument();
    void endsWithTeardown_data();
    void endsWithTeardown();
    void browserEngineStartsWithTheFirstWindow();

private:
    // Every agent of a test shares tempDir_ as its TMPDIR, so runs within the test derive the same
    // single-instance keys and can find one another.
    std::unique_ptr<Agent> newAgent() { return std::make_unique<Agent>(tempDir_.path()); }

    // Lives for the whole test case; every run of every test uses this one folder.
    QTemporaryDir tempDir_;
};

void tst_Startup::initTestCase()
{
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(qgetenv("KORVEL_ORVIX"))).isExecutable(),
             "KORVEL_ORVIX must name the built agent");
    QVERIFY(tempDir_.isValid());
}

void tst_Startup::init()
{
    // Each test starts as if after a clean end. A lock left by a killed run would make the first
    // start of the next test a recovery run that clears the cache.
    QFile::remove(lockPath());
    QDir(dataDir() + QStringLiteral("cache")).removeRecursively();
}

void tst_Startup::cleanup()
{
    // Tests that kill an agent leave the lock behind, so it is removed here as well.
    QFile::remove(lockPath());
}

void tst_Startup::informationOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    // Each row pairs the arguments with text that standard output must contain.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")}
                             << QStringLiteral("korvel-orvix 1.1.3.7");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")}
                          << QStringLiteral("Usage: korvel-orvix");
    // "-s" beside them does not start an agent either.
    QTest::newRow("version with -s")
        << QStringList{QStringLiteral("-s"), QStringLiteral("--version")}
        << QStringLiteral("korvel-orvix 1.1.3.7");
}

void tst_Startup::informationOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    // A running agent is neither woken nor disturbed by them.
    auto first = newAgent();
    first->start();
    QVERIFY(first->waitForReady());

    auto info = newAgent();
    info->start(arguments);
    QVERIFY(info->waitForExit());
    QCOMPARE(info->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(info->process().exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(info->output()).contains(output));
    QVERIFY(!info->log().contains(QStringLiteral("Signalling first instance")));

    first->signal(SIGTERM);
    QVERIFY(first->waitForExit());
    // The first agent must not have been woken by the informational run.
    QVERIFY(!first->log().contains(QStringLiteral("triggered current network")));
}

void tst_Startup::secondStartWakesTheFirst()
{
    auto first = newAgent();
    first->start();
    QVERIFY(first->waitForReady());

    // Two starts in a row check that the first agent answers repeated wakes, not only the first
    // one.
    for (int i = 0; i < 2; ++i) {
        auto second = newAgent();
        second->start();
        QVERIFY(second->waitForExit());
        QCOMPARE(second->process().exitCode(), 0);
        QVERIFY(
            second->log().contains(QStringLiteral("Second Instance, Signalling first instance")));
        // This text would appear if the first agent failed to answer the wake.
        QVERIFY(!second->log().contains(QStringLiteral("did not acknowledge")));
        QVERIFY(!second->log().contains(QStringLiteral("Application Start")));
    }
    // The wait returns at the first match. The count then requires both wakes to appear in the
    // accumulated log.
    QVERIFY(first->waitForLog(QStringLiteral("triggered current network to open")));
    QCOMPARE(first->log().count(QStringLiteral("triggered current network to open")), 2);
    QCOMPARE(first->process().state(), QProcess::Running);

    first->signal(SIGTERM);
    QVERIFY(first->waitForExit());
}

void tst_Startup::killedAgentDoesNotBlockTheNextStart()
{
    auto killed = newAgent();
    killed->start();
    QVERIFY(killed->waitForReady());
    // SIGKILL gives the agent no chance to tear down, so its segment and semaphore outlive it.
    killed->signal(SIGKILL);
    QVERIFY(killed->waitForExit());
    QCOMPARE(killed->process().exitStatus(), QProcess::CrashExit);

    // The segment and the trigger semaphore of the killed agent are still there.
    auto next = newAgent();
    next->start();
    QVERIFY2(next->waitForReady(), qPrintable(next->log()));
    // The next start has to find the stale segment, remove it and then become the first instance
    // itself.
    QVERIFY(next->log().contains(QStringLiteral("Removed the instance segment")));

    // The new agent is a proper first instance: later starts wake it.
    auto woken = newAgent();
    woken->start();
    QVERIFY(woken->waitForExit());
    QCOMPARE(woken->process().exitCode(), 0);
    QVERIFY(next->waitForLog(QStringLiteral("triggered current network to open")));

    next->signal(SIGTERM);
    QVERIFY(next->waitForExit());
}

void tst_Startup::anotherUsersSegmentDoesNotStopTheStart()
{
    // Another user made a segment under this user's key, in the agent's
    // temporary folder, before the agent started.
    const QByteArray previousTemp = qgetenv("TMPDIR");
    // userKey is computed while TMPDIR points at tempDir_, so it names the key the agents will
    // derive. The old value is restored at once.
    qputenv("TMPDIR", tempDir_.path().toLocal8Bit());
    QSharedMemory foreign(SingleInstance::userKey(QString::fromLatin1(SingleInstance::defaultKey)));
    qputenv("TMPDIR", previousTemp);
    QVERIFY(foreign.create(128));
    // Derives the System V key from the segment's native key file, so that shmget can look up the
    // id of this same segment.
    const key_t key = ftok(QFile::encodeName(foreign.nativeKey()).constData(), 'Q');
    // Size 0 and no flags only look up an existing segment and never create one.
    const int id = shmget(key, 0, 0);
    struct shmid_ds info;
    QVERIFY(id != -1 && shmctl(id, IPC_STAT, &info) == 0);
    // Picks an owner uid that always differs from the test's effective uid: 65533 when the test
    // itself runs as 65534.
    info.shm_perm.uid = geteuid() == 65534 ? 65533 : 65534;
    // Access is left open to everyone, so the only thing that can stop the agent is who owns the
    // segment.
    info.shm_perm.mode = 0666;
    QVERIFY(shmctl(id, IPC_SET, &info) == 0);

    auto agent = newAgent();
    agent->start();
    QVERIFY2(agent->waitForReady(), qPrintable(agent->log()));
    QVERIFY(agent->log().contains(QStringLiteral("belongs to another user")));
    QVERIFY(!agent->log().contains(QStringLiteral("Signalling first instance")));

    // A second start cannot use the segment either; the lock file in the data
    // folder keeps it from running beside the first and taking its stores and
    // cache for the leftovers of an unclean end.
    QVERIFY(QFile::exists(lockPath()));
    auto second = newAgent();
    second->start();
    QVERIFY(second->waitForExit());
    QCOMPARE(second->process().exitCode(), 0);
    QVERIFY2(second->log().contains(QStringLiteral("Another agent of this user is running")),
             qPrintable(second->log()));
    QVERIFY(!second->log().contains(QStringLiteral("Application Start")));
    QVERIFY(!second->log().contains(QStringLiteral("SAFE MODE file exists")));
    // An empty lock shows that the refused start did not mark the running agent's lock as if an
    // unclean end had happened.
    QCOMPARE(QFileInfo(lockPath()).size(), 0);
    QCOMPARE(agent->process().state(), QProcess::Running);

    agent->signal(SIGTERM);
    QVERIFY(agent->waitForExit());
    QCOMPARE(agent->process().exitCode(), 0);
}

void tst_Startup::safeModeAfterTwoUncleanEnds()
{
    // exists() and size() look at the disk on every call, so this one object follows the lock
    // through all four runs.
    QFile lock(lockPath());

    // First run, killed: the lock stays behind, empty.
    auto run1 = newAgent();
    run1->start();
    QVERIFY(run1->waitForReady());
    QVERIFY(run1->log().contains(QStringLiteral("Safe mode: no")));
    QVERIFY(lock.exists());
    QCOMPARE(lock.size(), 0);
    QVERIFY(QDir(dataDir()).mkpath(QStringLiteral("cache/AppCache")));
    QFile sentinel(dataDir() + QStringLiteral("cache/AppCache/kept-by-the-engine"));
    QVERIFY(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();
    run1->signal(SIGKILL);
    QVERIFY(run1->waitForExit());

    // Recovery run: the cache goes, the lock says "safe mode", the run is normal.
    auto run2 = newAgent();
    run2->start();
    QVERIFY(run2->waitForReady());
    // Finding an empty lock left by a killed run does not yet mean safe mode. The run clears the
    // cache and writes "safe mode" into the lock.
    QVERIFY(run2->log().contains(QStringLiteral("Safe mode: no")));
    QVERIFY(!sentinel.exists());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readAll(), QByteArray("safe mode"));
    lock.close();
    run2->signal(SIGKILL);
    QVERIFY(run2->waitForExit());

    // The recovery run ended uncleanly too: safe mode.
    auto run3 = newAgent();
    run3->start();
    QVERIFY(run3->waitForReady());
    // A lock that already says "safe mode" means two unclean ends in a row, so this start enters
    // safe mode.
    QVERIFY(run3->log().contains(QStringLiteral("Entering safe mode")));
    QVERIFY(run3->log().contains(QStringLiteral("Safe mode: yes")));
    run3->signal(SIGTERM);
    QVERIFY(run3->waitForExit());
    // The clean SIGTERM end removes the lock, so run4 starts without one.
    QVERIFY(!lock.exists());

    // A clean end returns the next start to normal.
    auto run4 = newAgent();
    run4->start();
    QVERIFY(run4->waitForReady());
    QVERIFY(run4->log().contains(QStringLiteral("Safe mode: no")));
    QVERIFY(!run4->log().contains(QStringLiteral("SAFE MODE file exists")));
    run4->signal(SIGTERM);
    QVERIFY(run4->waitForExit());
}

void tst_Startup::safeModeArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("safeMode");

    // Only a lone "-s" turns safe mode on. An extra argument on either side, a repeat, or a
    // similar spelling such as "-safe" gives a normal start.
    QTest::newRow("-s alone") << QStringList{QStringLiteral("-s")} << true;
    QTest::newRow("no argument") << QStringList() << false;
    QTest::newRow("-s then another")
        << QStringList{QStringLiteral("-s"), QStringLiteral("x")} << false;
    QTest::newRow("another then -s")
        << QStringList{QStringLiteral("x"), QStringLiteral("-s")} << false;
    QTest::newRow("-s twice") << QStringList{QStringLiteral("-s"), QStringLiteral("-s")} << false;
    QTest::newRow("similar") << QStringList{QStringLiteral("-safe")} << false;
}

void tst_Startup::safeModeArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, safeMode);

    auto agent = newAgent();
    agent->start(arguments);
    QVERIFY(agent->waitForReady());
    QVERIFY(agent->log().contains(safeMode ? QStringLiteral("Safe mode: yes")
                                           : QStringLiteral("Safe mode: no")));
    agent->signal(SIGTERM);
    QVERIFY(agent->waitForExit());
}

void tst_Startup::endsWithTeardown_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("--stop") << QStringLiteral("stop");
    QTest::newRow("SIGTERM") << QStringLiteral("term");
    QTest::newRow("SIGINT") << QStringLiteral("int");
    QTest::newRow("SIGHUP") << QStringLiteral("hup");
}

void tst_Startup::endsWithTeardown()
{
    QFETCH(QString, how);

    auto agent = newAgent();
    agent->start();
    QVERIFY(agent->waitForReady());
    QVERIFY(QFile::exists(lockPath()));

    if (how == QLatin1String("stop")) {
        auto stopper = newAgent();
        stopper->start({QStringLiteral("--stop")});
        QVERIFY(stopper->waitForExit());
        QCOMPARE(stopper->process().exitCode(), 0);
        QVERIFY(!stopper->log().contains(QStringLiteral("Signalling first instance")));
    } else {
        // Any value other than "term" and "int" sends SIGHUP.
        agent->signal(how == QLatin1String("term")  ? SIGTERM
                      : how == QLatin1String("int") ? SIGINT
                                                    : SIGHUP);
    }
    QVERIFY(agent->waitForExit());
    // A normal exit with code 0 after every signal shows that the agent handles them and tears
    // down, rather than being ended by the default action.
    QCOMPARE(agent->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(agent->process().exitCode(), 0);
    const QString log = agent->log();
    // The stop request and the signals take different routes, each marked by its own trace line.
    QVERIFY(log.contains(how == QLatin1String("stop") ? QStringLiteral("got stop event -- exiting")
                                                      : QStringLiteral("cleanUpAndQuit")));
    QVERIFY(log.contains(QStringLiteral("QApplication::exec() returned")));
    QVERIFY(log.contains(QStringLiteral("exec END")));
    // Teardown removes the lock, so the following start is not a recovery run.
    QVERIFY(!QFile::exists(lockPath()));

    // The segment went with it: the next start is a first instance again.
    auto next = newAgent();
    next->start();
    QVERIFY(next->waitForReady());
    // The segment was removed in teardown, so the next start has nothing stale to remove.
    QVERIFY(!next->log().contains(QStringLiteral("Removed the instance segment")));
    next->signal(SIGTERM);
    QVERIFY(next->waitForExit());
}

void tst_Startup::browserEngineStartsWithTheFirstWindow()
{
    DevServerProcess server;
    // The fixture path comes from ORVIX_SOURCE_DIR. The server's errorString becomes the failure
    // message.
    QVERIFY2(server.start(qEnvironmentVariable("ORVIX_SOURCE_DIR") +
                          QStringLiteral("/devserver/fixtures/demo.json")),
             qPrintable(server.errorString()));
    // One configured server, and its account saved with the password, as a
    // sign-in with "remember me" leaves it: the agent signs in at start and
    // opens no window.
    const QString title = QStringLiteral("Corvane Demo");
    QDir().mkpath(QFileInfo(nativeSettingsPath()).path());
    {
        // The inner scope closes the file before the registry loads settings, so the group written
        // here is already on disk.
        QFile conf(nativeSettingsPath());
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[CorvaneDemo]\ntitle=%1\nurl=%2\n")
                       .arg(title, server.address())
                       .toUtf8());
    }
    {
        // The registry is scoped so it saves and is destroyed before the agent starts and reads
        // the same settings.
        CorvaneManager registry;
        registry.load();
        Corvane *account = registry.createNewConnection(title, server.address());
        QVERIFY(account);
        account->setUserName(QStringLiteral("demo"));
        // The 4 is the length of "demo".
        account->setPassword(SecureBytes("demo", 4));
        account->flags()->setSaveCredentials(true);
        registry.add(account, true);
        registry.save();
    }

    auto agent = newAgent();
    agent->start();
    QVERIFY(agent->waitForReady());
    QVERIFY2(agent->waitForLog(QStringLiteral("isAuthenticated: true")), qPrintable(agent->log()));
    // The pid is kept so the test can ask for the agent's child processes, which are where the
    // browser engine shows up.
    const qint64 pid = agent->process().processId();
    // Signed in, the menu and the session cookie in place: still one process.
    QVERIFY(agent->waitForLog(QStringLiteral("Corvane::setCookies")));
    // A fixed pause so that a child started right after the cookies would already be visible. The
    // check at 457 still cannot rule out a later start.
    QTest::qWait(500);
    QVERIFY(ProcessTree::children(pid).isEmpty());
    QVERIFY(!agent->log().contains(QStringLiteral("Starting the browser engine")));

    // A second start opens the account's window: the engine starts with it.
    auto second = newAgent();
    second->start();
    QVERIFY(second->waitForExit());
    QVERIFY(agent->waitForLog(QStringLiteral("Starting the browser engine")));
    // The engine's child process may appear a while after the trace line, so this polls for up to
    // startTimeout.
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessTree::children(pid).isEmpty(), startTimeout);
    QVERIFY(agent->waitForLog(QStringLiteral("BrowserMainWindow::loadEnded")));

    agent->signal(SIGTERM);
    QVERIFY(agent->waitForExit());
    QCOMPARE(agent->process().exitCode(), 0);
    // Removes the settings file and the whole data folder, so no configured server or saved
    // account remains for later runs.
    QFile::remove(nativeSettingsPath());
    QDir(dataDir()).removeRecursively();
}

// Only a core application runs here; the agent under test is a separate process.
QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
