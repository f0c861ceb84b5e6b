/*
 * Downloads one server file into a local folder and, for a move, then asks the server to delete
 * its copy. start() opens an unnamed FSTransferFile in the target folder and sends a GET.
 * dataArrived() writes 2xx body bytes as they come, and downloadFinished() checks the whole answer
 * before naming the file. For a move it then sends the delete, and deleteFinished() reports the
 * outcome. reply_ holds whichever request is in flight, and abort() works through it.
 */
#include "fileservices/copyremotelocal.h"

#include "fileservices/copyworker.h"
#include "fileservices/fstransferfile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// Only warnings and above are shown unless the category is enabled.
Q_LOGGING_CATEGORY(lcCopyRemoteLocal, "CopyRemoteLocal", QtWarningMsg)

namespace {

// Passed to setTransferTimeout: a request that gets no data for this long is aborted.
const int StallTimeoutMs = 60 * 1000;
// What the download may hold in memory before the socket waits for the disk.
const qint64 ReadBufferBytes = 4 * 1024 * 1024;

// The server answers a delete with the per-name results; a record that says
// it failed is a failure even in a good answer.
bool deleteConfirmed(const QByteArray &answer, const QString &name)
{
    // Unparsable text also gives a non-array document here.
    const QJsonDocument json = QJsonDocument::fromJson(answer);
    // An answer that is not a JSON array, including an empty body, counts as confirmed once the
    // status was good.
    if (!json.isArray())
        return true;
    // The first record with this name decides; later ones are not looked at.
    for (const QJsonValue &entry : json.array()) {
        const QJsonObject record = entry.toObject();
        if (record.value(QStringLiteral("name")).toString() == name)
            return record.value(QStringLiteral("success")).toBool();
    }
    // An array that lists other names but not this one is a failure.
    return false;
}

QString forLog(const QUrl &url)
{
    // Query, user info and fragment are stripped so the log line carries only scheme, host and
    // path.
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

CopyRemoteLocal::CopyRemoteLocal(const QUrl &downloadUrl, const QUrl &deleteUrl,
                                 const QString &localDir, const QString &fileName,
                                 QNetworkAccessManager *network,
                                 const QList<QByteArray> &acceptedCertificates, QObject *parent)
    : CopyTransfer(fileName, parent)
    , downloadUrl_(downloadUrl)
    , deleteUrl_(deleteUrl)
    , localPath_(localDir.endsWith(QLatin1Char('/')) ? localDir + fileName
                                                     : localDir + QLatin1Char('/') + fileName)
    , network_(network)
    , acceptedCertificates_(acceptedCertificates)
{}

// reply_ is a QPointer, so a reply already deleted is not touched; aborting one in flight keeps it
// from working on after this object is gone.
CopyRemoteLocal::~CopyRemoteLocal()
{
    if (reply_)
        reply_->abort();
}

QNetworkReply *CopyRemoteLocal::send(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(StallTimeoutMs);
    QNetworkReply *reply = network_->get(request);
    // Certificate errors are let through only for digests in acceptedCertificates_.
    CopyWorker::acceptKnownCertificates(reply, acceptedCertificates_);
    return reply;
}

void CopyRemoteLocal::start()
{
    // An existing local file is never replaced: no need to fetch anything.
    const QFileInfo target(localPath_);
    // isSymLink catches a dangling link, for which exists() is false; writing there would follow
    // the link.
    if (target.exists() || target.isSymLink()) {
        qCDebug(lcCopyRemoteLocal).noquote() << QStringLiteral("%1 exists").arg(localPath_);
        return finish(false);
    }
    // The temporary file is made in the target's folder, target.path(), so placing it under its
    // name later stays within one folder.
    file_ = std::make_unique<FSTransferFile>(target.path());
    if (!file_->isOpen())
        return finish(false);
    reply_ = send(downloadUrl_);
    // Caps what Qt holds in memory, so a slow disk throttles the socket rather than growing the
    // buffer.
    reply_->setReadBufferSize(ReadBufferBytes);
    connect(reply_, &QNetworkReply::readyRead, this, &CopyRemoteLocal::dataArrived);
    connect(reply_, &QNetworkReply::downloadProgress, this, &CopyRemoteLocal::downloadProgress);
    connect(reply_, &QNetworkReply::finished, this, &CopyRemoteLocal::downloadFinished);
    qCDebug(lcCopyRemoteLocal).noquote()
        << QStringLiteral("Starting %1 to %2").arg(forLog(downloadUrl_), localPath_);
}

void CopyRemoteLocal::abort()
{
    // An aborted reply still emits finished, and the matching finished handler then reports the
    // failure; without a reply, finish() ends it directly, and a repeated finish is ignored.
    if (reply_)
        reply_->abort();
    else
        finish(false);
}

void CopyRemoteLocal::dataArrived()
{
    // Only a good answer's body is the file.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error page from the server is read and dropped, so it never lands in the file.
    if (status < 200 || status >= 300) {
        reply_->skip(reply_->bytesAvailable());
        return;
    }
    char buffer[256 * 1024];
    while (reply_->bytesAvailable() > 0) {
        const qint64 read = reply_->read(buffer, sizeof(buffer));
        if (read <= 0)
            break;
        // A failed write aborts the download once; downloadFinished then sees writeFailed_ and
        // fails the file.
        if (!writeFailed_ && !file_->write(buffer, read)) {
            writeFailed_ = true;
            reply_->abort();
            return;
        }
        received_ += read;
    }
}

void CopyRemoteLocal::downloadProgress(qint64 received, qint64 total)
{
    qCDebug(lcCopyRemoteLocal).noquote()
        << QStringLiteral("Progress %1 (%2 / %3)").arg(fileName()).arg(received).arg(total);
    reportProgress(received, total);
}

void CopyRemoteLocal::downloadFinished()
{
    // Kept in a local because reply_ is cleared below; deleteLater keeps the object usable for the
    // header and status reads that follow.
    QNetworkReply *reply = reply_;
    // Drains any bytes that arrived after the last readyRead before the signals are cut.
    if (reply->error() == QNetworkReply::NoError)
        dataArrived();
    reply->disconnect(this);
    reply_ = nullptr;
    reply->deleteLater();
    qCDebug(lcCopyRemoteLocal).noquote() << QStringLiteral("Download Complete: %1").arg(fileName());

    // A body shorter than announced is a cut-off download, whatever the
    // network layer made of it.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // No Content-Length means nothing to check; for example, a header of 1000 with received_ at
    // 900 marks the download as cut off.
    const bool complete = !length.isValid() || length.toLongLong() == received_;
    if (!CopyWorker::succeeded(reply) || writeFailed_ || !complete) {
        qCWarning(lcCopyRemoteLocal) << "Network Error on Transfer!";
        // Dropping file_ before it is placed discards the unnamed file, so nothing partial is left
        // under the name.
        file_.reset();
        return finish(false);
    }
    // For a move the copy must survive a crash once the server's is gone.
    const bool moving = !deleteUrl_.isEmpty();
    qCDebug(lcCopyRemoteLocal).noquote()
        << QStringLiteral("Copying %1 to %2").arg(fileName(), localPath_);
    // sync() runs only for a move, and the name is given only if it succeeds; a failed placement
    // leaves the server's copy untouched.
    const bool placed = (!moving || file_->sync()) && file_->placeNew(localPath_);
    file_.reset();
    if (!placed || !moving)
        return finish(placed);

    qCDebug(lcCopyRemoteLocal).noquote()
        << QStringLiteral("Starting Delete: %1").arg(forLog(deleteUrl_));
    // The delete starts only after the local copy has its name.
    reply_ = send(deleteUrl_);
    connect(reply_, &QNetworkReply::finished, this, &CopyRemoteLocal::deleteFinished);
}

void CopyRemoteLocal::deleteFinished()
{
    QNetworkReply *reply = reply_;
    reply->disconnect(this);
    reply_ = nullptr;
    reply->deleteLater();
    // readAll still works here because deletion is deferred to the event loop.
    const bool deleted =
        CopyWorker::succeeded(reply) && deleteConfirmed(reply->readAll(), fileName());
    // The local copy stays either way: after a failed delete both copies exist
    // and the page is told that the move failed.
    qCDebug(lcCopyRemoteLocal).noquote()
        << (deleted ? QStringLiteral("Delete Success: %1") : QStringLiteral("Delete Failure: %1"))
               .arg(fileName());
    // A failed delete fails the move even though the local copy is in place.
    finish(deleted);
}
