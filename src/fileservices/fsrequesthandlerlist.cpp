/*
 * Builds one account's request handlers once and owns them. Every lookup goes through firstMatch:
 * the URL must lie below the server, then the patterns are tried in order. takes() and
 * runsSerially() use that lookup without running the handler. handleUrl() runs the chosen handler
 * on the caller's thread and passes back its cancel flag.
 */
#include "fileservices/fsrequesthandlerlist.h"

#include "accounts/corvane.h"
#include "fileservices/fsaccountlink.h"
#include "fileservices/fsdirectorylisthandler.h"
#include "fileservices/fsfilecopymovelocallocalhandler.h"
#include "fileservices/fsfilecopymovelocalremotehandler.h"
#include "fileservices/fsfilecopymoveremotelocalhandler.h"
#include "fileservices/fsfiledeletehandler.h"
#include "fileservices/fsfileinfohandler.h"
#include "fileservices/fsfilenewdirectoryhandler.h"
#include "fileservices/fsfilenewfilehandler.h"
#include "fileservices/fsfilerenamehandler.h"
#include "fileservices/fsfileviewlocalhandler.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fslocaledithandler.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandler.h"
#include "fileservices/fsresponse.h"
#include "fileservices/fsstoreoptionshandler.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFSRequestHandlerList, "FSRequestHandlerList", QtWarningMsg)

FSRequestHandlerList::FSRequestHandlerList(Corvane *account, QObject *parent)
    : QObject(parent)
    , account_(new FSAccountLink(account, this))
    , devices_(FSLocalDeviceManager::instance())
    , handlers_(makeHandlers())
{}

std::vector<std::unique_ptr<FSRequestHandler>> FSRequestHandlerList::makeHandlers()
{
    // The order is the order in which the patterns are tried; the first match wins.
    // Copy and move between local roots and the server follow delete, and local
    // editing of server files comes between rename and local view.
    std::vector<std::unique_ptr<FSRequestHandler>> handlers;
    handlers.emplace_back(new FSDirectoryListHandler);
    handlers.emplace_back(new FSStoreOptionsHandler);
    handlers.emplace_back(new FSFileDeleteHandler);
    handlers.emplace_back(new FSFileCopyMoveLocalLocalHandler);
    handlers.emplace_back(new FSFileCopyMoveRemoteLocalHandler);
    handlers.emplace_back(new FSFileCopyMoveLocalRemoteHandler);
    handlers.emplace_back(new FSFileRenameHandler);
    handlers.emplace_back(new FSLocalEditHandler);
    handlers.emplace_back(new FSFileViewLocalHandler);
    handlers.emplace_back(new FSFileNewDirectoryHandler);
    handlers.emplace_back(new FSFileNewFileHandler);
    handlers.emplace_back(new FSFileInfoHandler);
    return handlers;
}

FSRequestHandlerList::~FSRequestHandlerList() = default;

bool FSRequestHandlerList::isBelowServer(const QUrl &server, const QUrl &url)
{
    // A URL without a scheme or host can never lie below a server.
    if (!server.isValid() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    const int defaultPort = url.scheme() == QLatin1String("http")    ? 80
                            : url.scheme() == QLatin1String("https") ? 443
                                                                     : -1;
    if (server.scheme() != url.scheme() ||
        server.host().compare(url.host(), Qt::CaseInsensitive) != 0 ||
        server.port(defaultPort) != url.port(defaultPort))
        return false;
    QString serverPath = server.path(QUrl::FullyEncoded);
    // The slash keeps "/srv" from matching "/srvx/a". "/srv/a" passes, and "/srv/" itself fails
    // the strict size check.
    if (!serverPath.endsWith(QLatin1Char('/')))
        serverPath += QLatin1Char('/');
    // Both sides are fully encoded, so the prefix test compares like with like, while the patterns
    // later see the decoded path.
    const QString path = url.path(QUrl::FullyEncoded);
    return path.size() > serverPath.size() && path.startsWith(serverPath);
}

bool FSRequestHandlerList::takes(const QUrl &url) const
{
    // The match is computed only to satisfy firstMatch and is then discarded.
    QRegExp match;
    return firstMatch(handlers_, account_->serverUrl(), url, devices_, &match) != nullptr;
}

bool FSRequestHandlerList::runsSerially(const QUrl &url) const
{
    QRegExp match;
    const FSRequestHandler *handler =
        firstMatch(handlers_, account_->serverUrl(), url, devices_, &match);
    // A URL that no handler takes does not run serially.
    return handler && handler->runsSerially();
}

bool FSRequestHandlerList::handleUrl(bool &cancel, const QUrl &url, const FSRequest &request,
                                     FSResponse *response)
{
    // User info, query and fragment are stripped before logging.
    qCDebug(lcFSRequestHandlerList).noquote() << QStringLiteral("%1 - %2").arg(
        QLatin1String("FSRequestHandlerList::handleUrl"),
        url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    QRegExp match;
    FSRequestHandler *handler = firstMatch(handlers_, account_->serverUrl(), url, devices_, &match);
    if (!handler) {
        qCDebug(lcFSRequestHandlerList).noquote()
            << QStringLiteral("Ignoring Path: %1").arg(url.path(QUrl::PrettyDecoded));
        // The request is left to the server, and cancel is not written.
        return false;
    }
    qCDebug(lcFSRequestHandlerList).noquote()
        << QStringLiteral("FS Handling Path: %1").arg(match.cap(0));
    // The whole matched text is logged above, and the captures are passed on to the handler.
    cancel = handler->handle(account_->account(), match, request, response);
    return true;
}
