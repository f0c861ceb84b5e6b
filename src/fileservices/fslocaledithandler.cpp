/*
 * Turns a matched request into one call to FSLocalEditManager::openFiles(). It splits the path
 * into store, folder and names, and keeps only the names FSLocalDevice accepts as plain names. It
 * builds the account/store/folder subpath for the local copies, then answers with the manager's
 * results plus a failed record for each refused name.
 */
#include "fileservices/fslocaledithandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaleditmanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsresponse.h"

#include <QLoggingCategory>
#include <QWebEngineProfile>

Q_LOGGING_CATEGORY(lcFSLocalEditHandler, "FSLocalEditHandler", QtWarningMsg)

QString FSLocalEditHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/(localedit|view)/(?!(%1)/)([^/]+)/(.*)", all,
                       writable);
}

bool FSLocalEditHandler::handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                                FSResponse *response)
{
    const bool isView = match.cap(1) == QLatin1String("view");
    const QString store = FSFileUtilities::decodePathText(match.cap(2));
    QStringList names;
    const QString folder = FSFileUtilities::splitPath(match.cap(3), &names);
    const QString folderUrl =
        FSFileUtilities::serverFolderUrl(request.url, QStringLiteral("get"), store, folder);

    // Every element of the local path is one plain name (serverFolderUrl
    // checked the store's and the folder's).
    QMap<QString, bool> refused;
    QStringList accepted;
    for (const QString &name : qAsConst(names)) {
        if (FSLocalDevice::isValidName(name))
            accepted.append(name);
        else
            refused.insert(name, false);
    }
    // Refuses the whole request when the server URL cannot be built, when no name survives, or
    // when the account id is not a plain name, since the account id becomes the first path
    // element.
    if (folderUrl.isEmpty() || accepted.isEmpty() ||
        !FSLocalDevice::isValidName(request.accountId)) {
        qCWarning(lcFSLocalEditHandler) << "Refused a local copy outside the account's folder";
        response->answerJson(allFailed(names));
        return false;
    }
    // Empty folder segments are dropped: account "a", store "s" and folder "x//y" give "a/s/x/y/".
    QString localSubPath = request.accountId + QLatin1Char('/') + store + QLatin1Char('/');
    if (!folder.isEmpty())
        localSubPath += folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/')) +
                        QLatin1Char('/');
    const QByteArray answer = FSLocalEditManager::instance()->openFiles(
        request.access, account, request.profile, folderUrl, accepted, localSubPath, isView);
    response->answerJson(withRefused(answer, refused));
    return false;
}
