#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Posts one crash report to the crash-report endpoint as multipart/form-data,
// with the product code and the salted hash of the file as request headers. The
// answer is not examined: done() follows the end of the exchange, whatever it was,
// and also when the file cannot be opened or the endpoint does not answer in time.
class DumpFileUploader : public QObject
{
    Q_OBJECT

public:
    // The crash-report service's salt: two 32-bit constants, little-endian.
    static QByteArray salt();

    DumpFileUploader(const QString &path, const QString &fileName, const QUrl &endpoint,
                     QObject *parent = nullptr);

    // Sends the file; returns at once (done() tells the end).
    void upload();

signals:
    void done();

private slots:
    void replyFinished();
    void replyError(QNetworkReply::NetworkError code);
    void replyUploadProgress(qint64 sent, qint64 total);
    void replyBytesWritten(qint64 bytes);
    void replySslErrors(const QList<QSslError> &errors);
    void replyReadyRead();

private:
    QString path_;
    QString fileName_;
    QUrl endpoint_;
    QNetworkAccessManager *net_ = nullptr;
    QNetworkReply *reply_ = nullptr;
};
