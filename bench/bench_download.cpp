// One download through the agent's browser into the download folder, timed,
// with the memory of all the agent's processes (itself and the engine's
// helper processes) sampled while it runs. Run by bench/download_vs_curl.sh,
// which compares it with curl fetching the same file.
//
// Usage: bench_download SERVER_URL BYTES [engine]
// Prints: seconds=S bytes=B baseline_kib=K peak_growth_kib=G
// With "engine", a plain engine view saves the file itself, without the
// agent's handler: the engine's own speed, for comparison.

#include "accounts/corvane.h"
#include "app/thisapplication.h"
#include "browser/cefhandler.h"
#include "browser/downloadhandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

namespace {

// The resident memory of pid and every process below it, in KiB.
qint64 treeRssKib(qint64 pid)
{
    // Makes two passes over /proc: the first records each process's parent and resident size, the
    // second adds up the sizes of the processes whose ancestry reaches pid. A process that ends
    // between the listing and the read of its status file fails to open and is skipped.
    QMap<qint64, qint64> parents;
    QMap<qint64, qint64> rss;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 id = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(id));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The VmRSS value is the first word after the label, the number before its kB unit; a
            // process without that line, such as a kernel thread, gets no size.
            if (line.startsWith("PPid:"))
                parents.insert(id, line.mid(5).trimmed().toLongLong());
            else if (line.startsWith("VmRSS:"))
                rss.insert(id, line.mid(6).trimmed().split(' ').value(0).toLongLong());
        }
    }
    qint64 total = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        // Walks up from each process, so pid itself counts. The walk stops at init (1) or at 0,
        // which parents.value gives for a parent that was not read. Example: 130 under 120 under
        // pid 100 is walked as 130, 120, 100 and is added.
        for (qint64 id = it.key(); id > 1; id = parents.value(id, 0)) {
            if (id == pid) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    ThisApplication::prepareBrowserEngine();
    ThisApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SERVER_URL BYTES\n", argv[0]);
        return 2;
    }
    const QUrl server(QString::fromLocal8Bit(argv[1]));
    // A BYTES argument that is not a number reads as 0, so report then expects an empty file.
    const qint64 bytes = QByteArray(argv[2]).toLongLong();

    const bool engineOnly = argc > 3 && QByteArray(argv[3]) == "engine";
    Corvane account(QStringLiteral("Benchmark"));
    account.setServerUrl(server);
    QWidget widget;
    widget.resize(800, 600);
    CefHandler *handler = nullptr;
    QWebEngineView *plain = nullptr;
    if (engineOnly) {
        plain = new QWebEngineView(&widget);
        plain->resize(800, 600);
    } else {
        handler = new CefHandler(&account, &widget);
        handler->initialize(&widget, server.toString());
    }
    widget.show();

    const qint64 pid = QCoreApplication::applicationPid();
    qint64 baseline = 0;
    qint64 peak = 0;
    QElapsedTimer clock;
    QTimer sampler;
    sampler.setInterval(100);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, treeRssKib(pid)); });

    int result = 1;
    // Reads the elapsed time before the last /proc scan, so that scan is not timed. The run passes
    // only when the download finished and the file on disk has exactly the requested size; the
    // file is removed either way.
    const auto report = [&](const QString &path, bool ok) {
        const double seconds = clock.nsecsElapsed() / 1e9;
        sampler.stop();
        peak = qMax(peak, treeRssKib(pid));
        const qint64 size = QFileInfo(path).size();
        std::printf("seconds=%.3f bytes=%lld baseline_kib=%lld peak_growth_kib=%lld\n", seconds,
                    static_cast<long long>(size), static_cast<long long>(baseline),
                    static_cast<long long>(peak - baseline));
        QFile::remove(path);
        result = ok && size == bytes ? 0 : 1;
        QCoreApplication::exit(result);
    };
    if (handler) {
        QObject::connect(handler, &CefHandler::newDownload, [&](DownloadHandler *download) {
            // download is captured by value because the outer lambda's parameter is gone by the
            // time completed fires.
            QObject::connect(download, &DownloadHandler::completed, [&, download](bool cancelled) {
                report(download->filePath(), !cancelled);
            });
        });
    } else {
        QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested,
                         [&](QWebEngineDownloadItem *item) {
                             item->setDownloadDirectory(DownloadHandler::downloadFolder());
                             QObject::connect(item, &QWebEngineDownloadItem::finished, [&, item] {
                                 report(item->downloadDirectory() + QLatin1Char('/') +
                                            item->downloadFileName(),
                                        item->state() == QWebEngineDownloadItem::DownloadCompleted);
                             });
                             // A download request that no slot accepts is cancelled, so this
                             // starts the transfer into the agent's download folder.
                             item->accept();
                         });
    }

    QWebEnginePage *page = handler ? handler->browser()->page() : plain->page();
    bool started = false;
    // loadFinished fires for later loads too; started limits the measurement to the first load,
    // whose success is ignored.
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
        if (started)
            return;
        started = true;
        // The engine settles after its first page; then the baseline.
        QTimer::singleShot(1000, [&] {
            // Starting peak at the baseline keeps peak_growth_kib at zero or above.
            baseline = treeRssKib(pid);
            peak = baseline;
            sampler.start();
            clock.start();
            // An absolute path replaces the server URL's own path: with BYTES 1048576 this asks
            // the server's host for /download/file?name=bench.bin&bytes=1048576.
            page->setUrl(server.resolved(
                QUrl(QStringLiteral("/download/file?name=bench.bin&bytes=%1").arg(bytes))));
        });
    });
    page->setUrl(server.resolved(QUrl(QStringLiteral("/login.jsp"))));
    // Waits ten minutes; exit code 3 tells a timeout apart from a failed download (1) and a usage
    // error (2).
    QTimer::singleShot(600000, [] {
        std::fprintf(stderr, "timed out\n");
        QCoreApplication::exit(3);
    });
    return QCoreApplication::exec();
}
