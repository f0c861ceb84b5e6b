// One transfer through the agent's transfer code, timed, for
// bench/transfer_vs_cp_curl.sh: prints "seconds <s> rss_growth_kib <k>".
//   bench_transfer local    SOURCE_FILE DESTINATION_DIR
//   bench_transfer upload   SOURCE_FILE PUT_FOLDER_URL COOKIE
//   bench_transfer download GET_FOLDER_URL NAME DESTINATION_DIR COOKIE
// COOKIE is "name=value" of the server's session cookie.
#include "fileservices/fsfileutilities.h"
#include "fileservices/fstransferaccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QUrl>

#include <cstdio>

namespace {

// VmRSS (now) or VmHWM (the peak so far) of this process, in KiB.
qint64 memoryKib(const char *field)
{
    // Returns -1 when the status file cannot be read or has no such line; otherwise the first word
    // after the label, so "VmHWM:   20480 kB" gives 20480.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

FSTransferAccess accessFor(const QString &url, const QByteArray &cookieText)
{
    // Each parsed cookie is bound to the URL's host and to path "/", so it goes with every request
    // to that server.
    QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(cookieText);
    for (QNetworkCookie &cookie : cookies) {
        cookie.setDomain(QUrl(url).host());
        cookie.setPath(QStringLiteral("/"));
    }
    return FSTransferAccess(cookies, {});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args.at(0) is the mode.
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: see the head of bench_transfer.cpp\n");
        return 2;
    }
    // Growth is the process's peak resident size after the transfer minus its resident size before
    // it.
    const qint64 rssBefore = memoryKib("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QByteArray answer;
    const QString mode = args.at(0);
    if (mode == QLatin1String("local")) {
        // The copy functions take a folder and a list of names, so the source path is split into
        // both.
        const QFileInfo source(args.at(1));
        answer = FSFileUtilities::copyLocalToLocal(source.absolutePath(), {source.fileName()},
                                                   args.at(2), false);
    } else if (mode == QLatin1String("upload") && args.size() >= 4) {
        const QFileInfo source(args.at(1));
        answer = FSFileUtilities::copyLocalToRemote(accessFor(args.at(2), args.at(3).toUtf8()),
                                                    source.absolutePath(), {source.fileName()},
                                                    args.at(2), false);
    } else if (mode == QLatin1String("download") && args.size() >= 5) {
        answer = FSFileUtilities::copyRemoteToLocal(accessFor(args.at(1), args.at(4).toUtf8()),
                                                    args.at(1), {args.at(2)}, args.at(3), false);
    } else {
        // Also reached when upload has fewer than four arguments or download fewer than five.
        std::fprintf(stderr, "unknown mode or missing arguments\n");
        return 2;
    }
    // Timing ends before the memory read and the answer check.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 growth = memoryKib("VmHWM:") - rssBefore;
    // Success is judged only by the text true appearing somewhere in the answer; the whole answer
    // is printed when it is missing.
    if (!answer.contains("true")) {
        std::fprintf(stderr, "transfer failed: %s\n", answer.constData());
        return 1;
    }
    std::printf("seconds %.3f rss_growth_kib %lld\n", seconds, static_cast<long long>(growth));
    return 0;
}
