#pragma once

#include "fileservices/copytransfer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

class FSTransferFile;
class QNetworkAccessManager;
class QNetworkReply;

// One server file downloaded into a local folder, on the worker's thread. The
// bytes go to an unnamed file in the destination folder as they arrive, which
// gets its name only when the download is complete, and never replaces an
// existing file. For a move the server's copy is deleted only after the local
// copy is in place; when that delete fails, both stay and the move fails.
class CopyRemoteLocal : public CopyTransfer
{
    Q_OBJECT

public:
    // deleteUrl is empty for a copy.
    CopyRemoteLocal(const QUrl &downloadUrl, const QUrl &deleteUrl, const QString &localDir,
                    const QString &fileName, QNetworkAccessManager *network,
                    const QList<QByteArray> &acceptedCertificates, QObject *parent);
    ~CopyRemoteLocal() override;

    void start() override;
    void abort() override;

private:
    void dataArrived();
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();
    void deleteFinished();
    QNetworkReply *send(const QUrl &url);

    QUrl downloadUrl_;
    QUrl deleteUrl_;
    QString localPath_;
    QNetworkAccessManager *network_ = nullptr;
    QList<QByteArray> acceptedCertificates_;
    std::unique_ptr<FSTransferFile> file_;
    qint64 received_ = 0;
    bool writeFailed_ = false;
    QPointer<QNetworkReply> reply_;
};
