/*
 * Keeps the registry that maps page URLs to local files their downloads replace, and turns a
 * registered path plus the engine's suggested name into a Target. choose takes the entry out under
 * the mutex, so one registration serves one download, then decides without the lock in targetFor.
 */
#include "browser/downloadtargets.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDownloadTargets, "DownloadTargets", QtWarningMsg)

DownloadTargets &DownloadTargets::instance()
{
    // A function-local static is built once, on first use, and its initialisation is thread-safe.
    static DownloadTargets registry;
    return registry;
}

void DownloadTargets::registerTarget(const QString &pageUrl, const QString &localPath)
{
    QMutexLocker locker(&mutex_);
    // Registering the same page URL again replaces the earlier path.
    targets_.insert(pageUrl, localPath);
}

QString DownloadTargets::take(const QString &pageUrl)
{
    QMutexLocker locker(&mutex_);
    return targets_.take(pageUrl);
}

DownloadTargets::Target DownloadTargets::choose(const QString &pageUrl,
                                                const QString &suggestedName)
{
    return targetFor(take(pageUrl), suggestedName);
}

DownloadTargets::Target DownloadTargets::targetFor(const QString &localPath,
                                                   const QString &suggestedName)
{
    Target target;
    if (localPath.isEmpty()) {
        target.fileName = suggestedName;
        return target;
    }
    // For example, localPath "/home/a/report.docx" with suggested "report.pdf" gives suffix "pdf"
    // and the new file "/home/a/report.pdf" with replace false; with suggested "report.docx" the
    // path is kept and replace is true.
    const QString suffix = QFileInfo(QUrl::fromPercentEncoding(suggestedName.toUtf8())).suffix();
    QString path = localPath;
    if (!localPath.endsWith(suffix)) {
        // The document came back in another format: a new file beside it.
        const int dot = localPath.lastIndexOf(QLatin1Char('.'));
        path = (dot < 0 ? localPath : localPath.left(dot)) + QLatin1Char('.') + suffix;
    } else {
        target.replace = true;
    }
    const QFileInfo info(path);
    target.directory = info.absolutePath();
    target.fileName = info.fileName();
    qCDebug(lcDownloadTargets).noquote()
        << QStringLiteral("Download goes to %1 (replace: %2)").arg(path).arg(target.replace);
    return target;
}
