/*
 * Uploads local files into a server store. The local root is resolved and the store folder's put
 * URL is built from the request URL. The names are checked by containedNames against the source
 * root. The transfer then runs on its own worker thread, and its inputs and answer are logged on a
 * debug category.
 */
#include "fileservices/fsfilecopymovelocalremotehandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsresponse.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFSFileCopyMoveLocalRemoteHandler, "FSFileCopyMoveLocalRemoteHandler",
                   QtWarningMsg)

QString FSFileCopyMoveLocalRemoteHandler::pattern(const QString &all, const QString &) const
{
    // The lookahead refuses a destination that begins with one of the local ids in all, so only
    // non-local stores match here; the writable slot is left empty.
    return fillPattern(
        "^/tqFileServices/tqfile/(copy|move)/(%1)/([^:]+):/(?!(%1)(/|$))([^/]+)(?:/(.*))?", all,
        QString());
}

bool FSFileCopyMoveLocalRemoteHandler::handle(Corvane *, const QRegExp &match,
                                              const FSRequest &request, FSResponse *response)
{
    const FSLocalDeviceManager::Device source = devices()->device(match.cap(2));
    if (!source)
        return false;
    const bool move = match.cap(1) == QLatin1String("move");
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(match.cap(3), &names);
    // serverFolderUrl gives an empty URL when the store or a folder segment is not a plain name,
    // and the check below then fails every name.
    const QString destination = FSFileUtilities::serverFolderUrl(
        request.url, QStringLiteral("put"), FSFileUtilities::decodePathText(match.cap(4)),
        FSFileUtilities::decodePathText(match.cap(5)));

    QMap<QString, bool> refused;
    // A move takes the files away from their root, which must allow that.
    const QStringList accepted = containedNames(*source, dir, names, move, &refused);
    const QString from = source->absolutePath(dir);
    if (accepted.isEmpty() || from.isEmpty() || destination.isEmpty()) {
        response->answerJson(allFailed(names));
        return false;
    }
    // These lines print only when debug output is enabled for this category, which defaults to
    // warnings.
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler)
        << "handleUrl calling FSFileUtilities::copyLocalToRemote";
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler).noquote() << from;
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler).noquote() << accepted.join(QStringLiteral(", "));
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler).noquote() << destination;
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler).noquote() << (move ? "true" : "false");
    const QByteArray answer = withRefused(
        FSFileUtilities::copyLocalToRemote(request.access, from, accepted, destination, move),
        refused);
    qCDebug(lcFSFileCopyMoveLocalRemoteHandler).noquote()
        << QStringLiteral("handleUrl Done: %1").arg(QString::fromUtf8(answer));
    response->answerJson(answer);
    return false;
}
