#include "browser/cefquilletschemehandler.h"

#include <QWebEngineUrlRequestJob>

void CefQuilletSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    // An aborted load leaves the page as it was; a denied one would replace
    // it with an empty error page when the link was followed.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}
