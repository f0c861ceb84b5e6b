#pragma once

#include "fileservices/copyworker.h"

#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class CopyTransfer;
class QNetworkAccessManager;

// Uploads one local document to the online document-editing service and reads
// back the address of its editing session. The endpoint is chosen by the
// file's extension; the body is a multipart form with a fixed boundary whose
// last part streams the file from disk. Progress and status go to the transfer
// window through the relay (FSFileUtilitiesEventer) and progressUpdated().
// On success the editing address is recorded with the local path (see
// editingPathFor()) and finished() asks the browser window to open it; every
// failure ends in error(). Lives on the GUI thread; the upload runs on its
// event loop. The creator deletes the worker after either signal.
class ZohoUploadWorker : public CopyWorker
{
    Q_OBJECT

public:
    // Keys of the native settings: the three endpoints (full URLs ending in
    // "/remotedoc.im") and the service's API key.
    static const char PresentationUrlKey[];
    static const char SpreadsheetUrlKey[];
    static const char DocumentUrlKey[];
    static const char ApiKeyKey[];
    // The fixed multipart boundary of the upload.
    static const char Boundary[];
    // The largest answer read from the service; a longer one counts as having
    // no editing address.
    static const qint64 MaxAnswerBytes;

    // One endpoint and the extensions it takes (lower case, compared exactly).
    struct Service
    {
        QUrl url;
        QStringList extensions;
    };
    // The endpoints in the order their lists are searched, from the settings
    // with the built-in defaults.
    static QList<Service> serviceMap();
    // The endpoint for a format, or an empty URL when no list holds it.
    static QUrl endpointFor(const QString &format, const QList<Service> &services);
    // The text after the last "." of path; empty when the path has no "." after
    // its first character.
    static QString formatOf(const QString &path);

    // The local file that an editing address was opened for; empty for an
    // unknown address. Any thread.
    static QString editingPathFor(const QString &url);

    // network is the account's manager, kept but not used: the upload carries
    // none of the account's cookies.
    ZohoUploadWorker(QNetworkAccessManager *network, const QString &localPath,
                     const QString &identifier, const QString &description, bool profile,
                     const QString &icon);
    ~ZohoUploadWorker() override;

    QString localPath() const { return localPath_; }
    QString format() const { return format_; }

signals:
    void finished(QUrl redirectURL, QString identifier, QString description, bool lumeo, bool nosso,
                  bool profile, QString icon);
    void error(QNetworkReply::NetworkError code);

public slots:
    void doWork() override;
    void fileComplete();
    void fileError(QNetworkReply::NetworkError code);
    void fileProgress(qint64 sent, qint64 total);

protected:
    CopyTransfer *createTransfer(const QString &name) override;

private:
    void answerProgress(qint64 received);

    QPointer<QNetworkAccessManager> accountNetwork_;
    QString localPath_;
    QString format_;
    StringToIntMap progress_;
    QString identifier_;
    QString description_;
    bool profile_ = true;
    QString icon_;
    QNetworkAccessManager *uploadNetwork_ = nullptr;
    QPointer<QNetworkReply> reply_;
    bool error_ = false;
    bool answerTooLarge_ = false;
};
