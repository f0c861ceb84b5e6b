#include "fileservices/fsaccountlink.h"

#include "accounts/corvane.h"

#include <QMutexLocker>

FSAccountLink::FSAccountLink(Corvane *account, QObject *parent) : QObject(parent)
{
    if (!account)
        return;
    update(account);
    // Direct: the account changes and goes on the GUI thread, where this
    // object lives too; the copy is current before anyone can ask again.
    connect(
        account, &Corvane::updated, this, [this, account] { update(account); },
        Qt::DirectConnection);
    connect(
        account, &QObject::destroyed, this, [this] { update(nullptr); }, Qt::DirectConnection);
}

void FSAccountLink::update(Corvane *account)
{
    const QUrl url = account ? account->serverUrl() : QUrl();
    QMutexLocker locker(&mutex_);
    account_ = account;
    serverUrl_ = url;
}

Corvane *FSAccountLink::account() const
{
    QMutexLocker locker(&mutex_);
    return account_;
}

QUrl FSAccountLink::serverUrl() const
{
    QMutexLocker locker(&mutex_);
    return serverUrl_;
}
