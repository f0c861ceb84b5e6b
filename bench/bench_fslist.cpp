// Measures the local file services: the listing of a folder of 100,000 files
// against `find` printing the same facts (name, size, modification time) over the
// same folder, the rescan of the local roots that handlers pay per request, and
// one small request through the dispatcher.
//
// The folder, HOME and the configuration directory are temporary; the number of
// files can be changed with FSLIST_FILES. bench/fslist_vs_find.sh prints the ratio.

#include "accounts/corvane.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString bigFolder;
int fileCount = 100000;

// Files with names in no particular order and of mixed case, of a few sizes, each
// modified in a second of its own (no two share a date text), and a few folders
// among them.
bool createBigFolder(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < fileCount; ++i) {
        const int n = int((qint64(i) * 7919) % fileCount);
        const QString name = QStringLiteral("%1-%2.txt")
                                 .arg(i % 2 ? QStringLiteral("Report") : QStringLiteral("notes"))
                                 .arg(n, 6, 10, QLatin1Char('0'));
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(i % 5, 'x'));
        if (!file.flush() ||
            !file.setFileTime(newest.addSecs(-37 * i), QFileDevice::FileModificationTime))
            return false;
    }
    for (int i = 0; i < 100; ++i)
        QDir(dir).mkdir(QStringLiteral("Folder %1").arg(i));
    return true;
}

void BM_ListFolder(benchmark::State &state)
{
    const FSLocalDevice device(bigFolder, QStringLiteral("Big"), QStringLiteral("Big"), true);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray json = device.list(QString());
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["entries"] = fileCount + 100;
    state.counters["json_bytes"] = double(bytes);
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindFolder(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess find;
        find.start(QStringLiteral("find"),
                   {bigFolder, QStringLiteral("-maxdepth"), QStringLiteral("1"),
                    QStringLiteral("-printf"), QStringLiteral("%f %s %T@\\n")});
        find.waitForFinished(-1);
        const QByteArray output = find.readAllStandardOutput();
        benchmark::DoNotOptimize(output.constData());
    }
}
BENCHMARK(BM_FindFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every listing, options and file-information request pays before its work.
void BM_Rescan(benchmark::State &state)
{
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(FSLocalDeviceManager::instance());
    state.counters["roots"] = FSLocalDeviceManager::instance()->devices().size();
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMicrosecond);

// The five standard-folder look-ups as the platform does them, without the cache
// the rescan keeps.
void BM_StandardFoldersUncached(benchmark::State &state)
{
    const QStandardPaths::StandardLocation locations[] = {
        QStandardPaths::DocumentsLocation, QStandardPaths::MusicLocation,
        QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation,
        QStandardPaths::DesktopLocation};
    for (auto _ : state) {
        for (QStandardPaths::StandardLocation location : locations)
            benchmark::DoNotOptimize(QStandardPaths::writableLocation(location));
    }
}
BENCHMARK(BM_StandardFoldersUncached)->Unit(benchmark::kMicrosecond);

// One small request from URL to answer: origin test, rescan, pattern look-up and
// the options of the root.
void BM_OptionsRequest(benchmark::State &state)
{
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
    Corvane account(QStringLiteral("Bench"));
    account.setServerUrl(QUrl(QStringLiteral("https://corvane.test/")));
    FSRequestHandlerList requests(&account);
    FSRequest request;
    request.url = QUrl(QStringLiteral("https://corvane.test/tqFileServices/tqstore/options/Root"));
    for (auto _ : state) {
        bool cancel = false;
        FSResponse response;
        requests.handleUrl(cancel, request.url, request, &response);
        benchmark::DoNotOptimize(response.body.size());
    }
}
BENCHMARK(BM_OptionsRequest)->Unit(benchmark::kMicrosecond);

// A request that no handler takes: origin test and every pattern.
void BM_UnhandledRequest(benchmark::State &state)
{
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
    Corvane account(QStringLiteral("Bench"));
    account.setServerUrl(QUrl(QStringLiteral("https://corvane.test/")));
    FSRequestHandlerList requests(&account);
    FSRequest request;
    request.url = QUrl(QStringLiteral("https://corvane.test/tqFileServices/tqstore/list"));
    for (auto _ : state) {
        bool cancel = false;
        FSResponse response;
        benchmark::DoNotOptimize(requests.handleUrl(cancel, request.url, request, &response));
    }
}
BENCHMARK(BM_UnhandledRequest)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // A home of its own with the five standard folders, before Qt reads it.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString home = tmp.path() + QStringLiteral("/home");
    for (const char *folder : {"Documents", "Music", "Pictures", "Videos", "Desktop"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
    // The folder configuration a desktop session writes; reading it is what the
    // rescan's cache saves.
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile userDirs(home + QStringLiteral("/.config/user-dirs.dirs"));
    if (userDirs.open(QIODevice::WriteOnly)) {
        userDirs.write("# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                       "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
                       "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                       "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                       "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
        userDirs.close();
    }
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    const int requested = qEnvironmentVariableIntValue("FSLIST_FILES");
    if (requested > 0)
        fileCount = requested;

    QCoreApplication app(argc, argv);
    bigFolder = tmp.path() + QStringLiteral("/big");
    if (!createBigFolder(bigFolder))
        return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
