#include "fileservices/fsresponsehandlerlist.h"

#include "accounts/corvane.h"
#include "fileservices/fscontentfilter.h"
#include "fileservices/fsdirectoryrootlisthandler.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponsehandler.h"
#include "fileservices/fsstorelisthandler.h"

FSResponseHandlerList::FSResponseHandlerList(Corvane *account, QObject *parent)
    : QObject(parent), account_(account), devices_(FSLocalDeviceManager::instance())
{
    handlers_.emplace_back(new FSStoreListHandler);
    handlers_.emplace_back(new FSDirectoryRootListHandler);
}

FSResponseHandlerList::~FSResponseHandlerList() = default;

std::unique_ptr<FSContentFilter> FSResponseHandlerList::filterForUrl(const QUrl &url)
{
    Corvane *account = account_.data();
    if (!account || !devices_ || !FSRequestHandlerList::isBelowServer(account->serverUrl(), url))
        return nullptr;
    QString all;
    QString writable;
    devices_->deviceLists(&all, &writable);
    const QString path = url.path(QUrl::PrettyDecoded);
    for (const std::unique_ptr<FSResponseHandler> &handler : handlers_) {
        QRegExp match = handler->compiledPattern(all, writable);
        if (match.indexIn(path, 0) < 0)
            continue;
        // The merged list shows the roots as they are now.
        devices_->refresh();
        return handler->createFilter(match, devices_);
    }
    return nullptr;
}
