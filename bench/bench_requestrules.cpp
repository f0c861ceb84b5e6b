// Measures the request rules a browser view applies to every resource request,
// on the GUI thread, as the view's handler runs them: a URL outside the server
// (goal: under 5 us), a server URL that no file-services handler takes (goal:
// under 50 us), and a file-services URL, which also gets a single-use token for
// its local answer. The dispatcher's own pattern search, which runs on a worker
// for the redirected requests, is measured apart.
//
// Account files go to a temporary data directory, never the user's own.

#include "accounts/corvane.h"
#include "browser/cefhandler.h"
#include "browser/ceflocalrequests.h"
#include "browser/cefrequestrules.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QUrl Root(QStringLiteral("http://cloud.example.com:8080/"));
const QUrl Page(QStringLiteral("http://cloud.example.com:8080/index.jsp"));
const QUrl Origin(QStringLiteral("http://cloud.example.com:8080"));

struct Fixture
{
    Fixture() : account(QStringLiteral("Bench")), handler(&account)
    {
        account.setServerUrl(Root);
        rules.setRoot(Root);
        rules.setHasAccount(true);
    }

    // What the view's handler does with one request.
    bool apply(const CefRequestRules::Request &request)
    {
        const CefRequestRules::Decision decision = rules.evaluate(request, 0);
        if (decision.checkPath)
            account.checkNavigatedUrl(request.url.path());
        if (decision.action == CefRequestRules::Action::Redirect) {
            CefLocalRequests::Entry entry;
            entry.handler = &handler;
            entry.url = request.url;
            entry.method = request.method;
            entry.kind = decision.local;
            entry.origin = Root;
            const QUrl local = CefLocalRequests::instance().add(entry);
            // The local scheme takes the token back when the request arrives.
            CefLocalRequests::instance().take(local, &entry);
        }
        return decision.action != CefRequestRules::Action::Block;
    }

    Corvane account;
    CefHandler handler;
    CefRequestRules rules;
};

CefRequestRules::Request request(const QString &url)
{
    CefRequestRules::Request request;
    request.url = QUrl(url);
    request.initiator = Origin;
    request.mainFrameUrl = Page;
    request.method = "GET";
    return request;
}

void BM_OutsideServer(benchmark::State &state)
{
    Fixture fixture;
    const CefRequestRules::Request r =
        request(QStringLiteral("https://cdn.example.org/scripts/library.js?v=1.2.3"));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.apply(r));
}
BENCHMARK(BM_OutsideServer);

void BM_ServerUrlNoHandler(benchmark::State &state)
{
    Fixture fixture;
    const CefRequestRules::Request r = request(
        QStringLiteral("http://cloud.example.com:8080/secure/app/dashboard.jsp?tab=files&x=1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.apply(r));
}
BENCHMARK(BM_ServerUrlNoHandler);

void BM_FileServicesUrl(benchmark::State &state)
{
    Fixture fixture;
    const CefRequestRules::Request r = request(QStringLiteral(
        "http://cloud.example.com:8080/tqFileServices/tqdirectory/list/Documents/Reports/2024"));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.apply(r));
}
BENCHMARK(BM_FileServicesUrl);

// The dispatcher's search through the handlers' patterns (kept compiled while
// the device lists stay the same) for a path none of them takes.
void BM_DispatcherNoMatch(benchmark::State &state)
{
    Fixture fixture;
    FSLocalDeviceManager::instance();
    FSRequestHandlerList requests(&fixture.account);
    const QUrl url(QStringLiteral("http://cloud.example.com:8080/tqFileServices/tqstore/list"));
    FSRequest request;
    request.url = url;
    for (auto _ : state) {
        bool cancel = false;
        FSResponse response;
        benchmark::DoNotOptimize(requests.handleUrl(cancel, url, request, &response));
    }
}
BENCHMARK(BM_DispatcherNoMatch);

} // namespace

int main(int argc, char **argv)
{
    // Before anything asks for the data directory.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
