#include "browser/cefappschemehandler.h"

#include "platform/logging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>

Q_LOGGING_CATEGORY(lcCefAppSchemeHandler, "CefAppSchemeHandler", QtWarningMsg)

const char CefAppSchemeHandler::Scheme[] = "app";

QByteArray CefAppSchemeHandler::imageData(const QString &url)
{
    // The image table belongs to the application object, which this layer
    // reaches by name.
    QByteArray data;
    QObject *application = QCoreApplication::instance();
    // The method is looked up by name first, so an application object without it yields an empty
    // result instead of a failed invoke.
    if (application && url.startsWith(QLatin1String("app://images/")) &&
        application->metaObject()->indexOfMethod("imageDataForUrl(QString)") >= 0)
        QMetaObject::invokeMethod(application, "imageDataForUrl", Qt::DirectConnection,
                                  Q_RETURN_ARG(QByteArray, data), Q_ARG(QString, url));
    return data;
}

void CefAppSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QString url = job->requestUrl().toString();
    if (!url.startsWith(QLatin1String("app://images/"))) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray data = imageData(url);
    // An empty result is only logged: the job below still replies with a zero-length PNG instead
    // of failing.
    if (data.isEmpty())
        qCDebug(lcCefAppSchemeHandler).noquote()
            << QStringLiteral("No image for %1").arg(Logging::forLog(url));
    // Parenting the buffer to the job ties its lifetime to the job's.
    auto *buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("image/png"), buffer);
}
