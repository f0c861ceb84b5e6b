#pragma once

#include "fileservices/copytransfer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// One local file uploaded to the server, on the worker's thread: a POST of the
// file's bytes, streamed from the disk. For a move the local file is removed
// only after the server took it; a file that cannot be read is not sent at all
// (an empty body would empty the server's copy).
class CopyLocalRemote : public CopyTransfer
{
    Q_OBJECT

public:
    // The Content-Type of an upload.
    static const char ContentType[];

    CopyLocalRemote(const QString &localDir, const QString &fileName, const QUrl &uploadUrl,
                    bool move, QNetworkAccessManager *network,
                    const QList<QByteArray> &acceptedCertificates, QObject *parent);
    ~CopyLocalRemote() override;

    void start() override;
    void abort() override;

private:
    void uploadProgress(qint64 sent, qint64 total);
    void replyFinished();

    QString localPath_;
    QUrl uploadUrl_;
    bool move_ = false;
    QNetworkAccessManager *network_ = nullptr;
    QList<QByteArray> acceptedCertificates_;
    QFile *file_ = nullptr;
    QPointer<QNetworkReply> reply_;
};
