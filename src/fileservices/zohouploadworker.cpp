/*
 * Uploads one local document to an online editing service and records the editing address that
 * comes back. doWork() picks the endpoint from the file's extension, using the settings or the
 * built-in defaults. It checks that the file is readable and posts a multipart form whose last
 * part streams the file. Upload progress feeds progressUpdated() and the relay. When the reply
 * finishes, fileComplete() takes the first "URL" line of the answer and checks that it is a web
 * address. It then stores the address with the local path for editingPathFor() and emits
 * finished(). Every failure goes through fileError() or emits error() directly. error_ keeps a
 * reply that finishes after an error from also reporting success.
 */
#include "fileservices/zohouploadworker.h"

#include "fileservices/fsfileutilitieseventer.h"
#include "platform/uistrings.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QLocale>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>

Q_LOGGING_CATEGORY(lcZohoUploadWorker, "ZohoUploadWorker", QtWarningMsg)

const char ZohoUploadWorker::PresentationUrlKey[] = "onlineEditing/presentationUrl";
const char ZohoUploadWorker::SpreadsheetUrlKey[] = "onlineEditing/spreadsheetUrl";
const char ZohoUploadWorker::DocumentUrlKey[] = "onlineEditing/documentUrl";
const char ZohoUploadWorker::ApiKeyKey[] = "onlineEditing/apiKey";
const char ZohoUploadWorker::Boundary[] = "MAI5736931070JXT";
const qint64 ZohoUploadWorker::MaxAnswerBytes = 1024 * 1024;

namespace {

// Used when the settings hold no ApiKeyKey value.
const char DefaultApiKey[] = "3f8d362b22d970ff478980c21556c0e6";

// key is the settings key, url the built-in endpoint and extensions a comma-separated list.
struct ServiceDefault
{
    const char *key;
    const char *url;
    const char *extensions;
};

// In the order the extension lists are searched.
const ServiceDefault ServiceDefaults[] = {
    {ZohoUploadWorker::PresentationUrlKey, "https://show.zoho.example/remotedoc.im",
     "ppt,pptx,pps,ppsx,odp,sxi"},
    {ZohoUploadWorker::SpreadsheetUrlKey, "https://sheet.zoho.example/remotedoc.im",
     "xls,xlsx,ods,sxc,csv,tsv"},
    {ZohoUploadWorker::DocumentUrlKey, "https://writer.zoho.example/remotedoc.im",
     "doc,docx,rtf,odt,htm,html,txt"},
};

// Only answer lines that begin with this text carry the editing address.
const char AnswerUrlPrefix[] = "URL";

// Editing address to local file; written on the GUI thread, read from the
// browser's download handling.
QMutex editingMutex;
// A function-local static is built on first use, so no static-initialisation order matters. It is
// read and written only under editingMutex.
QMap<QString, QString> &editingTable()
{
    static QMap<QString, QString> table;
    return table;
}

QSettings nativeSettings()
{
    // The settings are scoped by the organization and application names from UiStrings, so every
    // call reaches the same store.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     UiStrings::text(QStringLiteral("organizationName")),
                     UiStrings::text(QStringLiteral("applicationName")));
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    // The address must have a host and an http or https scheme, so a file: URL or one without a
    // host is refused.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QHttpPart textPart(const char *key, const QString &value)
{
    QHttpPart part;
    // For example, this gives the header form-data; name="apikey".
    part.setRawHeader("Content-Disposition",
                      QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(key)).toUtf8());
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

QList<ZohoUploadWorker::Service> ZohoUploadWorker::serviceMap()
{
    const QSettings settings = nativeSettings();
    QList<Service> services;
    for (const ServiceDefault &entry : ServiceDefaults) {
        // An absent key yields the default. A value that is present but not a web address is
        // replaced by the default below.
        QUrl url(settings.value(QLatin1String(entry.key), QLatin1String(entry.url)).toString());
        if (!isWebUrl(url)) {
            qCWarning(lcZohoUploadWorker).noquote()
                << QStringLiteral("Setting %1 is not a web address; the default is used")
                       .arg(QLatin1String(entry.key));
            url = QUrl(QLatin1String(entry.url));
        }
        services.append(
            Service{url, QString::fromLatin1(entry.extensions).split(QLatin1Char(','))});
    }
    return services;
}

QUrl ZohoUploadWorker::endpointFor(const QString &format, const QList<Service> &services)
{
    for (const Service &service : services) {
        // The match is exact and case-sensitive, so "DOCX" finds no endpoint. The first list
        // holding the format wins.
        if (service.extensions.contains(format, Qt::CaseSensitive))
            return service.url;
    }
    return QUrl();
}

QString ZohoUploadWorker::formatOf(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // For example, "report.final.xlsx" gives "xlsx", "README" gives an empty string, and ".xlsx"
    // gives an empty string because the dot is at index 0.
    return dot > 0 ? path.mid(dot + 1) : QString();
}

QString ZohoUploadWorker::editingPathFor(const QString &url)
{
    QMutexLocker locker(&editingMutex);
    return editingTable().value(url);
}

ZohoUploadWorker::ZohoUploadWorker(QNetworkAccessManager *network, const QString &localPath,
                                   const QString &identifier, const QString &description,
                                   bool profile, const QString &icon)
    : CopyWorker(localPath, QStringList(QFileInfo(localPath).fileName()), QString(), false, nullptr)
    , accountNetwork_(network)
    , localPath_(localPath)
    , format_(formatOf(localPath))
    , identifier_(identifier)
    , description_(description)
    , profile_(profile)
    , icon_(icon)
{
    // The file starts at 0 so that the first progressUpdated() already lists it.
    progress_.insert(localPath_, 0);
}

ZohoUploadWorker::~ZohoUploadWorker() = default;

CopyTransfer *ZohoUploadWorker::createTransfer(const QString &)
{
    // The upload is one request of this worker's own, not a transfer per file.
    return nullptr;
}

void ZohoUploadWorker::doWork()
{
    qCDebug(lcZohoUploadWorker) << "ZohoUploadWorker::doWork";
    if (localPath_.isEmpty()) {
        // The device refused the page's path: there is no file to edit.
        fileError(QNetworkReply::ContentNotFoundError);
        return;
    }
    const QUrl endpoint = endpointFor(format_, serviceMap());
    if (endpoint.isEmpty()) {
        // Nothing is sent for a type the service does not edit.
        fileError(QNetworkReply::ContentOperationNotPermittedError);
        return;
    }
    // A file that cannot be read is an error, never an empty document sent for
    // editing (whose save would then replace the file).
    auto *file = new QFile(localPath_);
    // isFile() refuses directories and other non-regular entries. Whether the path exists decides
    // between access denied and not found.
    if (!QFileInfo(localPath_).isFile() || !file->open(QIODevice::ReadOnly)) {
        const bool exists = QFileInfo::exists(localPath_);
        delete file;
        fileError(exists ? QNetworkReply::ContentAccessDenied
                         : QNetworkReply::ContentNotFoundError);
        return;
    }

    const QSettings settings = nativeSettings();
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary(Boundary);
    multiPart->append(textPart(
        "apikey",
        settings.value(QLatin1String(ApiKeyKey), QLatin1String(DefaultApiKey)).toString()));
    multiPart->append(textPart("output", QStringLiteral("url")));
    multiPart->append(textPart("mode", QStringLiteral("normaledit")));
    // Only the two-letter language of the system locale is sent, so "de_DE" gives "de".
    multiPart->append(textPart("lang", QLocale::system().name().left(2)));
    // Both the filename and id fields carry the full local path.
    multiPart->append(textPart("filename", localPath_));
    multiPart->append(textPart("id", localPath_));
    multiPart->append(textPart("format", format_));

    QHttpPart content;
    content.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/octet-stream"));
    content.setRawHeader("Content-Disposition",
                         "form-data; name=\"content\"; filename=\"" + localPath_.toUtf8() + '"');
    content.setBodyDevice(file);
    // The file is parented to the multipart and the multipart to the reply, so deleting the reply
    // frees both.
    file->setParent(multiPart);
    multiPart->append(content);

    // A manager of the worker's own: the service gets none of the account's cookies.
    uploadNetwork_ = new QNetworkAccessManager(this);
    // Redirects are not followed, so the post and the answer come only from the chosen endpoint.
    uploadNetwork_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = uploadNetwork_->post(QNetworkRequest(endpoint), multiPart);
    multiPart->setParent(reply);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, &ZohoUploadWorker::fileComplete);
    // After an error, the reply's finished still reaches fileComplete(), which returns because
    // error_ is set.
    connect(reply, &QNetworkReply::errorOccurred, this, &ZohoUploadWorker::fileError);
    connect(reply, &QNetworkReply::uploadProgress, this, &ZohoUploadWorker::fileProgress);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { answerProgress(received); });
}

void ZohoUploadWorker::answerProgress(qint64 received)
{
    // The limit is 1024 * 1024 bytes. errorOccurred is disconnected before abort() so that the
    // cancel does not report as a network error. fileComplete() then sees answerTooLarge_ and
    // reports that no address was found.
    if (received <= MaxAnswerBytes || answerTooLarge_ || !reply_)
        return;
    // The answer is a few lines; one this long is not the service's.
    qCWarning(lcZohoUploadWorker) << "The editing service's answer is too long";
    answerTooLarge_ = true;
    disconnect(reply_, &QNetworkReply::errorOccurred, this, &ZohoUploadWorker::fileError);
    reply_->abort();
}

void ZohoUploadWorker::fileProgress(qint64 sent, qint64 total)
{
    qCDebug(lcZohoUploadWorker).noquote()
        << QStringLiteral("fileProgress(%1, %2)").arg(sent).arg(total);
    // An unknown total (0 or -1) keeps the last percentage. For example, 512 of 2048 bytes sent
    // gives 25.
    if (total > 0)
        progress_.insert(localPath_, static_cast<int>(static_cast<double>(sent) / total * 100.0));
    // When all bytes are sent, the status line tells the user the service is now preparing the
    // file.
    if (sent == total)
        FSFileUtilitiesEventer::instance()->raiseChangeText(tr("Zoho preparing file"));
    emit progressUpdated(progress_);
}

void ZohoUploadWorker::fileComplete()
{
    qCDebug(lcZohoUploadWorker) << "ZohoUploadWorker::fileComplete";
    if (error_)
        return;
    // The relay hears that the transfer finished before the answer is parsed, so the window may
    // hide even when the error() below follows.
    FSFileUtilitiesEventer::instance()->raiseTransferFinished();
    QUrl editingUrl;
    if (reply_ && !answerTooLarge_) {
        // Lines are read until the first one that starts with the prefix; later lines are ignored.
        while (!reply_->atEnd()) {
            const QString line = QString::fromUtf8(reply_->readLine());
            if (!line.startsWith(QLatin1String(AnswerUrlPrefix)))
                continue;
            // "URL" and one separator character, then the address.
            editingUrl = QUrl(line.mid(4).trimmed());
            break;
        }
    }
    // Only a web page may open in the account's window.
    if (!isWebUrl(editingUrl)) {
        qCWarning(lcZohoUploadWorker) << "The editing service's answer holds no editing address";
        emit error(QNetworkReply::UnknownContentError);
        return;
    }
    {
        QMutexLocker locker(&editingMutex);
        // The key is toString() of the address, the same form that editingPathFor() is given.
        editingTable().insert(editingUrl.toString(), localPath_);
    }
    // The two flags after the description are always false here.
    emit finished(editingUrl, identifier_, description_, false, false, profile_, icon_);
}

void ZohoUploadWorker::fileError(QNetworkReply::NetworkError code)
{
    qCWarning(lcZohoUploadWorker) << "Online editing upload failed:" << int(code);
    error_ = true;
    // The message reaches the transfer window, which keeps it shown with Close until the user
    // dismisses it.
    FSFileUtilitiesEventer::instance()->raiseTransferError(
        tr("Unable to edit file with Zoho. (error: %1)").arg(int(code)));
    emit error(code);
}
