#include "app/thisapplication.h"
#include "platform/logging.h"
#include "platform/singleinstance.h"
#include "platform/stoprequest.h"

#include "buildinfo.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcMain, "QuilletMain", QtWarningMsg)

namespace {

const char usage[] = "Usage: korvel-orvix [-s] [--stop] [--help] [--version]\n"
                     "\n"
                     "  -s         start in safe mode (only as the one argument)\n"
                     "  --stop     ask the running agent to exit, then return\n"
                     "  --help     show this text\n"
                     "  --version  show the version\n";

bool hasArgument(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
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
    if (hasArgument(argc, argv, "--stop")) {
        if (!StopRequest::post())
            qCWarning(lcMain) << "Could not post the stop request" << StopRequest::name();
        return 0;
    }

    // Counted before the application object takes its own options out of argv.
    const bool safeModeArgument = argc == 2 && strcmp(argv[1], "-s") == 0;

    // A key held by another user is no running agent of ours: this agent starts
    // without single-instance protection rather than not at all.
    SingleInstance singleInstance;
    const SingleInstance::Role role = singleInstance.claim();
    if (role != SingleInstance::Role::First && role != SingleInstance::Role::Unprotected)
        return 0;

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

    auto *translator = new QTranslator;
    const QString catalogue = QStringLiteral("quillet_") + QLocale::system().name();
    if (translator->load(catalogue, QStringLiteral(":/translations/translations")))
        QCoreApplication::installTranslator(translator);
    else
        qCDebug(lcMain) << "No translation" << catalogue;
    app->initStrings();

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
    if (relaunch && !QProcess::startDetached(program, QStringList()))
        qCWarning(lcMain) << "Failed to relaunch immediately";
    return 0;
}
