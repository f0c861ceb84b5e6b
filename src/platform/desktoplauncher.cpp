/*
 * Every hand-over to the desktop goes through open(), which calls the opener installed for tests
 * or, when none is set, QDesktopServices::openUrl. Web addresses are let through only with an http
 * or https scheme and a host. The private variant makes the owner-only hand-over folder in the
 * data folder, sweeps out old pages, writes a forwarding page there under a random name, opens
 * that local file, and removes it after keepMs.
 */
#include "platform/desktoplauncher.h"

#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDesktopLauncher, "DesktopLauncher", QtWarningMsg)

namespace {

const char handOverFolderName[] = "handover";

// A function-local static, so it exists on first use; it starts out empty, which makes open() fall
// through to QDesktopServices.
DesktopLauncher::Opener &installedOpener()
{
    static DesktopLauncher::Opener opener;
    return opener;
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString htmlEscaped(const QString &text)
{
    // toHtmlEscaped() leaves the single quote as it is, so it gets its own entity here.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// Pages left behind by an agent that ended before removing them.
void removeStalePages(const QDir &folder, int keepMs)
{
    // With keepMs 60000, pages last changed more than a minute ago go; younger ones may still be
    // waiting for a browser.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addMSecs(-qint64(keepMs));
    const QFileInfoList pages = folder.entryInfoList({QStringLiteral("*.html")}, QDir::Files);
    for (const QFileInfo &page : pages) {
        if (page.lastModified().toUTC() < limit)
            QFile::remove(page.absoluteFilePath());
    }
}

} // namespace

void DesktopLauncher::setOpenerForTesting(Opener opener)
{
    installedOpener() = std::move(opener);
}

bool DesktopLauncher::open(const QUrl &url)
{
    if (installedOpener())
        return installedOpener()(url);
    return QDesktopServices::openUrl(url);
}

bool DesktopLauncher::openWebPage(const QUrl &url)
{
    if (!isWebUrl(url)) {
        qCWarning(lcDesktopLauncher).noquote()
            << QStringLiteral("Not handing a %1 address to the desktop").arg(url.scheme());
        return false;
    }
    return open(url);
}

bool DesktopLauncher::openLocalPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    return open(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

QString DesktopLauncher::handOverFolder()
{
    return AppPaths::appDataPath() + QLatin1String(handOverFolderName);
}

QByteArray DesktopLauncher::forwardingPage(const QUrl &url)
{
    const QString address = QString::fromLatin1(url.toEncoded());
    // The encoded address holds no quote, angle bracket or backslash; the
    // escapes are there all the same.
    QString script = address;
    // Backslashes are doubled before quotes are escaped; otherwise the backslash added before each
    // quote would be doubled too.
    script.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), "\\'");
    script.replace(QLatin1Char('<'), QLatin1String("\\x3c"));
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                          "<meta name=\"referrer\" content=\"no-referrer\">\n"
                          "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
                          "<script>window.location.replace('%2');</script>\n"
                          "</head><body></body></html>\n")
        .arg(htmlEscaped(address), script)
        .toUtf8();
}

bool DesktopLauncher::openWebPagePrivately(const QUrl &url, int keepMs)
{
    if (!isWebUrl(url)) {
        qCWarning(lcDesktopLauncher).noquote()
            << QStringLiteral("Not handing a %1 address to the desktop").arg(url.scheme());
        return false;
    }
    const QString folderPath = handOverFolder();
    QDir folder(folderPath);
    // The folder's permissions are set again on every call, not only when it is first created.
    if (!folder.mkpath(QStringLiteral(".")) ||
        !QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner)) {
        qCWarning(lcDesktopLauncher) << "Could not prepare the hand-over folder";
        return false;
    }
    removeStalePages(folder, keepMs);

    // QTemporaryFile creates the file with mode 0600 under a random name.
    QTemporaryFile page(folder.filePath(QStringLiteral("open-XXXXXX.html")));
    // Without this, the QTemporaryFile destructor would delete the page when the function returns,
    // before the browser has read it.
    page.setAutoRemove(false);
    if (!page.open() || page.write(forwardingPage(url)) < 0 || !page.flush()) {
        qCWarning(lcDesktopLauncher) << "Could not write the hand-over page";
        page.remove();
        return false;
    }
    const QString path = page.fileName();
    page.close();
    // The browser reads the page soon after it starts; a slow start still
    // finds it within keepMs.
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(keepMs, app, [path] { QFile::remove(path); });
    // Without a QCoreApplication no timer is set, and the page stays until a later call's sweep
    // finds it old enough. When the open fails, the page is removed at once.
    if (!open(QUrl::fromLocalFile(path))) {
        QFile::remove(path);
        return false;
    }
    return true;
}
