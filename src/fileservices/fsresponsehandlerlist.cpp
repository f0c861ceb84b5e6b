/*
 * Chooses response filters for one account with the same firstMatch lookup as the request side,
 * over a fixed list of handlers. A matching response triggers a device rescan before its filter is
 * created, while takes() only checks the match.
 */
#include "fileservices/fsresponsehandlerlist.h"

#include "fileservices/fsaccountlink.h"
#include "fileservices/fscontentfilter.h"
#include "fileservices/fsdirectoryrootlisthandler.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponsehandler.h"
#include "fileservices/fsstorelisthandler.h"

FSResponseHandlerList::FSResponseHandlerList(Corvane *account, QObject *parent)
    : QObject(parent)
    , account_(new FSAccountLink(account, this))
    , devices_(FSLocalDeviceManager::instance())
{
    // The store list is tried first and the directory root list second, and the first match wins.
    handlers_.emplace_back(new FSStoreListHandler);
    handlers_.emplace_back(new FSDirectoryRootListHandler);
}

FSResponseHandlerList::~FSResponseHandlerList() = default;

bool FSResponseHandlerList::takes(const QUrl &url) const
{
    // No rescan happens here, so checking whether a filter applies stays cheap.
    QRegExp match;
    return FSRequestHandlerList::firstMatch(handlers_, account_->serverUrl(), url, devices_,
                                            &match) != nullptr;
}

std::unique_ptr<FSContentFilter> FSResponseHandlerList::filterForUrl(const QUrl &url)
{
    QRegExp match;
    FSResponseHandler *handler =
        FSRequestHandlerList::firstMatch(handlers_, account_->serverUrl(), url, devices_, &match);
    if (!handler)
        return nullptr;
    // The merged list shows the roots as they are now.
    devices_->refresh();
    // The filter receives the shared registry pointer, which was refreshed just above.
    return handler->createFilter(match, devices_);
}
