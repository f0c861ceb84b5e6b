/*
 * Downloads files from a server store into a writable local root. The source is the store folder's
 * get URL, built from the request URL. Only the local destination is checked by containedNames.
 * The transfer's per-name answer is returned with the refused names.
 */
#include "fileservices/fsfilecopymoveremotelocalhandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsresponse.h"

QString FSFileCopyMoveRemoteLocalHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern(
        "^/tqFileServices/tqfile/(copy|move)/(?!(%1)/)([^/]+)/([^:]+):/(%2)(?:$|/(.*))", all,
        writable);
}

bool FSFileCopyMoveRemoteLocalHandler::handle(Corvane *, const QRegExp &match,
                                              const FSRequest &request, FSResponse *response)
{
    const FSLocalDeviceManager::Device destination = devices()->device(match.cap(4));
    if (!destination)
        return false;
    const bool move = match.cap(1) == QLatin1String("move");
    QStringList names;
    const QString folder = FSFileUtilities::splitPath(match.cap(3), &names);
    const QString source = FSFileUtilities::serverFolderUrl(
        request.url, QStringLiteral("get"), FSFileUtilities::decodePathText(match.cap(2)), folder);
    const QString destinationDir = FSFileUtilities::decodePathText(match.cap(5));

    QMap<QString, bool> refused;
    // The flag is true because files are written into the destination; the server side gets no
    // such per-name check here.
    const QStringList accepted =
        containedNames(*destination, destinationDir, names, true, &refused);
    QString to = destination->absolutePath(destinationDir);
    if (accepted.isEmpty() || to.isEmpty() || source.isEmpty()) {
        response->answerJson(allFailed(names));
        return false;
    }
    // The destination directory is handed on with a trailing slash, so "/home/u/docs" becomes
    // "/home/u/docs/".
    if (!to.endsWith(QLatin1Char('/')))
        to += QLatin1Char('/');
    response->answerJson(withRefused(
        FSFileUtilities::copyRemoteToLocal(request.access, source, accepted, to, move), refused));
    return false;
}
