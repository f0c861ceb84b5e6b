#include "app/crashreporter.h"
#include "app/thisapplication.h"
#include "platform/apppaths.h"
#include "platform/crashhandler.h"
#include "platform/instancelock.h"
#include "platform/logging.h"
#include "platform/singleinstance.h"
#include "platform/stoprequest.h"

#include "buildinfo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/prctl.h>

Q_LOGGING_CATEGORY(lcMain, "QuilletMain", QtWarningMsg)

namespace {

const char usage[] = "Usage: korvel-orvix [-s] [--stop] [--help] [--version]\n"
                     "       korvel-orvix --crash-report DUMP\n"
                     "\n"
                     "  -s         start in safe mode (only as the one argument)\n"
                     "  --stop     ask the running agent to exit, then return\n"
                     "  --help     show this text\n"
                     "  --version  show the version\n"
                     "  --crash-report DUMP\n"
                     "             offer to send the dump the agent left when it crashed\n";

int argumentIndex(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], name) == 0)
            return i;
    }
    return -1;
}

bool hasArgument(int argc, char *argv[], const char *name)
{
    return argumentIndex(argc, argv, name) > 0;
}

QTranslator *installTranslator()
{
    auto *translator = new QTranslator;
    const QString catalogue = QStringLiteral("quillet_") + QLocale::system().name();
    if (translator->load(catalogue, QStringLiteral(":/translations/translations")))
        QCoreApplication::installTranslator(translator);
    else
        qCDebug(lcMain) << "No translation" << catalogue;
    return translator;
}

// The reporter's own process: the question about a dump and its upload, nothing
// of the agent (no single instance, no accounts, no crash handler of its own).
int reportCrash(int argc, char *argv[], const char *dumpPath)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<QTranslator> translator(installTranslator());
    CrashReporter reporter(QFile::decodeName(dumpPath));
    int status = 0;
    QObject::connect(&reporter, &CrashReporter::finished, &app, [&status](bool ok) {
        status = ok ? 0 : 1;
        QCoreApplication::exit(status);
    });
    QTimer::singleShot(0, &reporter, &CrashReporter::start);
    app.exec();
    return status;
}

// Written at every start, so a crash of this run leaves its dump under the
// run's start time.
void installCrashHandler()
{
    const QString name =
        CrashHandler::dumpName(QFileInfo(QCoreApplication::applicationFilePath()).baseName(),
                               QStringLiteral(ORVIX_VERSION));
    const QString path =
        CrashHandler::dumpPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation), name,
                               QDateTime::currentDateTime());
    if (!path.isEmpty())
        CrashHandler::install(path, QStringLiteral(ORVIX_VERSION));
    // Only a test run sets this: it makes the running agent crash as soon as its
    // event loop runs, with or without a handler.
    const QByteArray crash = qgetenv("ORVIX_TEST_CRASH");
    if (!crash.isEmpty())
        QTimer::singleShot(0, [crash] { CrashHandler::crashForTesting(crash); });
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::install();
    qCDebug(lcMain) << "Quillet Starting Up";

    // These answer and leave without touching the running agent's single-instance state.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        fputs(usage, stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        printf("korvel-orvix %s\n", ORVIX_VERSION);
        return 0;
    }
    const int crashReport = argumentIndex(argc, argv, "--crash-report");
    if (crashReport > 0) {
        if (crashReport + 1 >= argc) {
            fputs("korvel-orvix: --crash-report needs the dump file\n", stderr);
            return 2;
        }
        return reportCrash(argc, argv, argv[crashReport + 1]);
    }
    if (hasArgument(argc, argv, "--stop")) {
        if (!StopRequest::post())
            qCWarning(lcMain) << "Could not post the stop request" << StopRequest::name();
        return 0;
    }

    // Secrets live in this process's memory: no core file of it, and no other
    // process of the user may attach to it or read its memory. The browser
    // engine's own processes start from a fresh executable and are not affected;
    // a crash is still reported, by the crash handler's dump, which holds no
    // memory contents.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        qCWarning(lcMain) << "Could not make the process non-dumpable";

    // Counted before the application object takes its own options out of argv.
    const bool safeModeArgument = argc == 2 && strcmp(argv[1], "-s") == 0;

    // A key held by another user is no running agent of ours: this agent starts
    // without single-instance protection rather than not at all.
    SingleInstance singleInstance;
    const SingleInstance::Role role = singleInstance.claim();
    if (role != SingleInstance::Role::First && role != SingleInstance::Role::Unprotected)
        return 0;
    // The segment cannot tell two agents of this user apart when another user
    // holds its key; the lock file in the private data folder always can. A
    // second agent would take the first one's stores for an unclean end.
    InstanceLock instanceLock(AppPaths::appDataPath() + QLatin1String(InstanceLock::fileName));
    if (instanceLock.tryLock() == InstanceLock::Result::Busy) {
        qCWarning(lcMain) << "Another agent of this user is running; this one leaves";
        return 0;
    }

    // Qt's network configuration manager, which every network access manager
    // follows, polls the network interfaces every ten seconds; the agent has no
    // use for it, and an idle agent should not wake. Once in 24 days instead
    // (a negative interval would only draw a warning).
    if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT"))
        qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(std::numeric_limits<int>::max()));

    ThisApplication::prepareBrowserEngine();
    auto *app = new ThisApplication(argc, argv);
    if (safeModeArgument)
        app->setSafeMode(true);

    QTranslator *translator = installTranslator();
    app->initStrings();
    installCrashHandler();

    app->setSingleInstance(&singleInstance);
    app->run();
    singleInstance.detach();

    // The browser engine ends with the application object and keeps the cache's
    // files open until then: the cache goes after it, and the new agent starts
    // last, when nothing of this one is left in its way.
    const bool relaunch = app->relaunchRequested();
    const bool clearCache = app->clearCacheRequested();
    const QDir cacheDir = app->cacheDir();
    const QString program = QCoreApplication::applicationFilePath();

    delete translator;
    delete app;

    if (clearCache)
        ThisApplication::clearAppCache(cacheDir);
    instanceLock.unlock();
    if (relaunch && !QProcess::startDetached(program, QStringList()))
        qCWarning(lcMain) << "Failed to relaunch immediately";
    return 0;
}
