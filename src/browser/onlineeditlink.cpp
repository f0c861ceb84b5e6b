/*
 * Recognises online-editing links, maps their "path" query item onto a file of a known local
 * device, and starts the upload that opens the editing page. open runs the blocking resolve
 * through the worker's runBlocking, then comes back with runOnGui, where the window is checked
 * again because it may have closed meanwhile. startUpload connects the upload's finished signal so
 * that the returned page URL is registered in DownloadTargets and the window navigates there, so
 * the page's later save replaces the local file.
 */
#include "browser/onlineeditlink.h"

#include "accounts/corvane.h"
#include "browser/browsermainwindow.h"
#include "browser/cefworker.h"
#include "browser/downloadtargets.h"
#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/zohouploadworker.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcOnlineEditLink, "OnlineEditLink", QtWarningMsg)

bool OnlineEditLink::isEditingTarget(const QUrl &target)
{
    return target.path().endsWith(QLatin1String("zohoEdit.jsp"), Qt::CaseInsensitive);
}

bool OnlineEditLink::resolveLocalPath(const QUrl &target, QString *localPath)
{
    // Cleared first, so every false return leaves the path empty.
    localPath->clear();
    // Still encoded, so that a "%2F" inside a name is decoded only once, with
    // the rest of the file's path below.
    const QString path = QUrlQuery(target)
                             .queryItemValue(QStringLiteral("path"), QUrl::FullyEncoded)
                             .replace(QLatin1Char('+'), QLatin1Char(' '));
    FSLocalDeviceManager *devices = FSLocalDeviceManager::instance();
    // Identifiers are escaped so that characters special to regular expressions in an identifier
    // match literally.
    QStringList ids = devices->allDevices().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (QString &id : ids)
        id = QRegularExpression::escape(id);
    if (ids.isEmpty())
        return false;
    // For example, with identifiers "usb1" and "home" the pattern is ^/(usb1|home)/(.*); the path
    // "/home/docs%2Fa+b.txt" becomes "/home/docs%2Fa b.txt" above, captures "home" and "docs%2Fa
    // b.txt", and decodes here to "docs/a b.txt".
    const QRegularExpression rx(QStringLiteral("^/(%1)/(.*)").arg(ids.join(QLatin1Char('|'))),
                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = rx.match(path);
    if (!match.hasMatch())
        return false;
    // An identifier that matches the pattern but no longer resolves to a device counts as unknown.
    const FSLocalDeviceManager::Device device = devices->device(match.captured(1));
    if (!device)
        return false;
    *localPath = device->absolutePath(QUrl::fromPercentEncoding(match.captured(2).toUtf8()));
    // Still true, so open starts the upload rather than showing the link, and the upload worker
    // reports the empty path as its error.
    if (localPath->isEmpty())
        qCWarning(lcOnlineEditLink) << "The device refuses the file to edit";
    return true;
}

void OnlineEditLink::open(BrowserMainWindow *window, Corvane *account, const QUrl &target,
                          const QString &identifier, const QString &description, bool lumeo,
                          bool nosso, bool profile, const QString &icon)
{
    // Guarded copies go into the lambdas, so a window or account deleted during the blocking work
    // reads as null on return.
    const QPointer<BrowserMainWindow> guardedWindow = window;
    const QPointer<Corvane> guardedAccount = account;
    CefWorker *worker = CefWorker::instance();
    worker->runBlocking([=] {
        QString localPath;
        const bool known = resolveLocalPath(target, &localPath);
        worker->runOnGui([=] {
            if (!guardedWindow)
                return;
            if (!known) {
                guardedWindow->navigateTo(target, identifier, description, lumeo, nosso, profile,
                                          icon);
                return;
            }
            // guardedAccount may be null here; startUpload then gives the worker no network
            // manager.
            startUpload(guardedWindow, guardedAccount, localPath, identifier, description, profile,
                        icon);
        });
    });
}

void OnlineEditLink::startUpload(BrowserMainWindow *window, Corvane *account,
                                 const QString &localPath, const QString &identifier,
                                 const QString &description, bool profile, const QString &icon)
{
    // A null account gives the worker a null network access manager.
    auto *upload = new ZohoUploadWorker(account ? account->networkAccessManager() : nullptr,
                                        localPath, identifier, description, profile, icon);
    // The editing page's save comes back as a download that replaces the file.
    QObject::connect(upload, &ZohoUploadWorker::finished, window, [localPath](const QUrl &url) {
        DownloadTargets::instance().registerTarget(url.toString(), localPath);
    });
    QObject::connect(upload, &ZohoUploadWorker::finished, window, &BrowserMainWindow::navigateTo);
    // The worker deletes itself on either outcome.
    QObject::connect(upload, &ZohoUploadWorker::finished, upload, &QObject::deleteLater);
    QObject::connect(upload, &ZohoUploadWorker::error, upload, &QObject::deleteLater);
    // The window going first must not leave the upload behind.
    QObject::connect(window, &QObject::destroyed, upload, &QObject::deleteLater);
    // Announced before doWork, so the transfer window has the worker before any progress is
    // reported.
    FSFileUtilitiesEventer::instance()->raiseStartedTransfer(localPath, upload);
    upload->doWork();
}
