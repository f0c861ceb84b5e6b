/*
 * Builds the per-file downloads of a server-to-local transfer: each gets the folder's get URL plus
 * the encoded name and, for a move, a delete URL made from it.
 */
#include "fileservices/copyremotelocalworker.h"

#include "fileservices/copyremotelocal.h"

#include <QNetworkAccessManager>
#include <QUrl>

CopyRemoteLocalWorker::CopyRemoteLocalWorker(const FSTransferAccess &access,
                                             const QString &sourceUrl, const QStringList &names,
                                             const QString &destinationDir, bool move,
                                             QByteArray *result)
    : CopyWorker(sourceUrl, names, destinationDir, move, result, access)
{}

CopyTransfer *CopyRemoteLocalWorker::createTransfer(const QString &name)
{
    // For example, "a b.txt" appended to the source gives "…/a%20b.txt".
    const QString download = source() + QString::fromLatin1(QUrl::toPercentEncoding(name));
    QString remove;
    // A copy leaves remove empty, which CopyRemoteLocal reads as "no delete".
    if (isMove())
        remove = QString(download).replace(QLatin1String("/tqfile/get/"),
                                           QLatin1String("/tqfile/delete/"));
    // The delete URL is the download URL with "/tqfile/get/" swapped for "/tqfile/delete/".
    return new CopyRemoteLocal(QUrl(download), QUrl(remove), destination(), name, network(),
                               access().acceptedCertificates(), this);
}
