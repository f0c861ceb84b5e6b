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
    handlers_.emplace_back(new FSStoreListHandler);
    handlers_.emplace_back(new FSDirectoryRootListHandler);
}

FSResponseHandlerList::~FSResponseHandlerList() = default;

FSResponseHandler *FSResponseHandlerList::matchingHandler(const QUrl &url, QRegExp *match) const
{
    if (!devices_ || !FSRequestHandlerList::isBelowServer(account_->serverUrl(), url))
        return nullptr;
    QString all;
    QString writable;
    devices_->deviceLists(&all, &writable);
    const QString path = url.path(QUrl::PrettyDecoded);
    for (const std::unique_ptr<FSResponseHandler> &handler : handlers_) {
        *match = handler->compiledPattern(all, writable);
        if (match->indexIn(path, 0) >= 0)
            return handler.get();
    }
    return nullptr;
}

bool FSResponseHandlerList::takes(const QUrl &url) const
{
    QRegExp match;
    return matchingHandler(url, &match) != nullptr;
}

std::unique_ptr<FSContentFilter> FSResponseHandlerList::filterForUrl(const QUrl &url)
{
    QRegExp match;
    FSResponseHandler *handler = matchingHandler(url, &match);
    if (!handler)
        return nullptr;
    // The merged list shows the roots as they are now.
    devices_->refresh();
    return handler->createFilter(match, devices_);
}
