#pragma once

#include "fileservices/copytransfer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

class QAbstractSocket;
class QFile;
class QNetworkAccessManager;
class QTimer;

// One local file uploaded to the server, on the worker's thread: an HTTP POST
// of the file's bytes, streamed from the disk in large pieces straight to a
// connection of its own (the network access manager hands an upload over in
// small pieces between threads, at a fraction of the line's speed). For a move
// the local file is removed only after the server took it; a file that cannot
// be read is not sent at all (an empty body would empty the server's copy).
class CopyLocalRemote : public CopyTransfer
{
    Q_OBJECT

public:
    // The Content-Type of an upload.
    static const char ContentType[];

    // network holds the cookies the upload sends.
    CopyLocalRemote(const QString &localDir, const QString &fileName, const QUrl &uploadUrl,
                    bool move, QNetworkAccessManager *network,
                    const QList<QByteArray> &acceptedCertificates, QObject *parent);
    ~CopyLocalRemote() override;

    void start() override;
    void abort() override;

private:
    void sendHead();
    void sendMore();
    void answerArrived();
    void connectionEnded();
    // Ends the upload; uploaded tells whether the server took the file.
    void done(bool uploaded, const QString &why);

    QString localPath_;
    QUrl uploadUrl_;
    bool move_ = false;
    QNetworkAccessManager *network_ = nullptr;
    QList<QByteArray> acceptedCertificates_;
    QFile *file_ = nullptr;
    QAbstractSocket *socket_ = nullptr;
    QTimer *stallTimer_ = nullptr;
    qint64 size_ = 0;
    qint64 headBytes_ = 0;
    qint64 written_ = 0;
    qint64 queued_ = 0;
    QByteArray answer_;
    int status_ = 0;
    qint64 answerBodyStart_ = -1;
    qint64 answerLength_ = -1;
    bool finished_ = false;
};
