/*
 * Builds the per-file uploads of a local-to-server transfer, one CopyLocalRemote per name, each
 * aimed at the destination folder URL with the name appended.
 */
#include "fileservices/copylocalremoteworker.h"

#include "fileservices/copylocalremote.h"

#include <QNetworkAccessManager>
#include <QUrl>

CopyLocalRemoteWorker::CopyLocalRemoteWorker(const FSTransferAccess &access,
                                             const QString &sourceDir, const QStringList &names,
                                             const QString &destinationUrl, bool move,
                                             QByteArray *result)
    : CopyWorker(sourceDir, names, destinationUrl, move, result, access)
{}

// The name is percent-encoded in full, so "a b.txt" becomes "a%20b.txt" and a "/" inside a name
// cannot open a new path level.
CopyTransfer *CopyLocalRemoteWorker::createTransfer(const QString &name)
{
    // The name is one path element: it goes into the URL encoded.
    const QUrl url(destination() + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    // The worker's own manager and the account's accepted certificate digests go to each upload.
    return new CopyLocalRemote(source(), name, url, isMove(), network(),
                               access().acceptedCertificates(), this);
}
