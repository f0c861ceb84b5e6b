#include "browser/cefquilletschemehandler.h"

#include <QWebEngineUrlRequestJob>

void CefQuilletSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}
