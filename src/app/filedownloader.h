#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads one http or https URL into one file, with progress in percent. A
// server that sends nothing for the transfer timeout (30 s) fails the download.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    FileDownloader(const QUrl &url, const QString &targetPath, QObject *parent = nullptr);

    // Creates the target file and sends the request; when the URL is not http or
    // https, or the file cannot be created, emits error() only and sends nothing.
    void start();

    // How long a download may go without receiving anything; 0 or less restores
    // the default. Lets tests give up on a silent server sooner.
    static void setTransferTimeoutForTesting(int milliseconds);

    bool hasStarted() const { return started_; }
    // True once the whole body is in the file.
    bool succeeded() const { return succeeded_; }
    QString targetPath() const { return targetPath_; }

signals:
    void started();
    void finished();
    void error();
    // Percent of the body received (current of 100), or 0 of 0 while the
    // size is unknown.
    void progress(int current, int total);

private slots:
    void downloadFinished();
    void downloadReadReady();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    QUrl url_;
    QString targetPath_;
    QFile *file_;
    QPointer<QNetworkReply> reply_;
    QNetworkAccessManager *network_;
    bool started_;
    qint64 bytesWritten_;
    bool writeFailed_;
    bool succeeded_;
};
