/*
 * Builds and runs the reference server. prepare() creates the main listener, plain or TLS, and
 * registers its routes, logger and error handler, plus the optional redirecting and
 * third-party-application listeners. bind() then takes their ports and derives the URLs, and
 * serve() runs the main listener on the calling thread and the others on threads of their own.
 * Every handler holds a BusyGuard on busy_, which waitUntilIdle() polls. On the main listener a
 * request is recorded either by its handler, which then sets the thread-local flag, or else by the
 * logger. dispatch() sends each request that was read in one piece to a route family by its path
 * prefix.
 */
#include "devserver.h"

#include "crashreportroute.h"
#include "fixture.h"

#include <QLoggingCategory>

#include <httplib.h>

#include <chrono>
#include <limits>
#include <thread>

// With QtWarningMsg as the default level, the qCDebug lines below print only when this category is
// enabled for debug output.
Q_LOGGING_CATEGORY(lcDevServer, "DevServer", QtWarningMsg)

const size_t DevServer::MaxBodyBytes = 4 * 1024 * 1024;

namespace {

// Set by a request handler once it has recorded its request, so the listener's
// logger, which runs afterwards on the same thread, records only requests that
// never reached a handler (unreadable request lines, oversized URIs and such).
thread_local bool recordedByHandler = false;

// Counts a request as being handled for as long as it is in scope.
class BusyGuard
{
public:
    // The count rises on construction and falls in the destructor, so it also falls on early
    // returns and on exceptions from a handler.
    explicit BusyGuard(std::atomic<int> &busy) : busy_(busy) { ++busy_; }
    ~BusyGuard() { --busy_; }
    // Copying is refused: a copy would decrement the counter a second time.
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    std::atomic<int> &busy_;
};

// On a match rest gets the text after the prefix, for example "file" for "/download/file" and
// "/download/". On a mismatch rest is left untouched. A text shorter than the prefix compares
// unequal and gives false.
bool startsWith(const std::string &text, const char *prefix, std::string *rest)
{
    const size_t length = std::char_traits<char>::length(prefix);
    if (text.compare(0, length, prefix) != 0)
        return false;
    *rest = text.substr(length);
    return true;
}

// A text for the status line of a plain error answer. Unlisted codes fall back by range, so 401
// gives "Request Error" and 503 gives "Server Error".
std::string statusText(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    default:
        return status >= 500 ? "Server Error" : "Request Error";
    }
}

// A listener beside the main one, on a thread of its own for as long as the
// main listener serves.
class SideListener
{
public:
    // A null server starts no thread, so stop() returns at once.
    explicit SideListener(httplib::Server *server) : server_(server)
    {
        if (server_)
            thread_ = std::thread([this] {
                // This blocks until the listener is stopped or fails.
                server_->listen_after_bind();
                // Set however the listener ended, so stop() never waits on a listener that gave up
                // before it was ever running.
                ended_ = true;
            });
    }

    ~SideListener() { stop(); }

    SideListener(const SideListener &) = delete;
    SideListener &operator=(const SideListener &) = delete;

    // The listener may not run yet when the main one ends; it is stopped once
    // it does, or once it has given up.
    void stop()
    {
        if (!thread_.joinable())
            return;
        // Polls every 5 ms until the listener reports running, then stops it, or until the thread
        // has ended by itself.
        while (!ended_) {
            if (server_->is_running()) {
                server_->stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After the break this waits for listen_after_bind() to return.
        thread_.join();
    }

private:
    httplib::Server *server_;
    // Atomic because the listener thread writes it while stop() reads it on another thread.
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace

// Each member handed to a later one is declared earlier in the class, so it is constructed first.
// For example, sessions_ exists before cookie_ and agentRoutes_ take it.
DevServer::DevServer(const Fixture &fixture, int sessionTimeoutSeconds)
    : accounts_(fixture)
    , sessions_(sessionTimeoutSeconds)
    , forms_(fixture)
    , cookie_(fixture.sessionCookieName(), sessions_)
    , agentRoutes_(fixture, accounts_, sessions_, forms_)
    , fileRoutes_(accounts_, cookie_)
    , controlRoutes_(accounts_, sessions_, fileRoutes_)
    , webPages_(fixture, accounts_, sessions_, cookie_)
{}

DevServer::~DevServer()
{
    // The listener holds references to the certificate; it goes first.
    app_.reset();
    // Resetting the listeners in the body ends them before any member is destroyed, including the
    // recorder, the routes and thirdPartyApp_ that their handlers call.
    redirecting_.reset();
    server_.reset();
}

bool DevServer::prepare(const Options &options, QString *error)
{
    // Checked before anything is generated, so a bad combination leaves no listener behind.
    if (options.redirectHttpToHttps && !options.tls) {
        *error = QStringLiteral("redirecting http to https needs TLS");
        return false;
    }
    // The session cookie carries the Secure flag only when the listener speaks TLS.
    cookie_.setSecure(options.tls);
    if (options.tls) {
        // On any failure from here on, server_ is left null or unbound, and serve() then returns
        // false.
        if (!certificate_.generate(error))
            return false;
        if (!options.certificateOut.isEmpty() &&
            !certificate_.writeCertificatePem(options.certificateOut, error))
            return false;
        auto server = std::make_unique<httplib::SSLServer>(certificate_.certificate(),
                                                           certificate_.privateKey());
        // The server can be built but unusable when its TLS context could not be set up from the
        // certificate and key.
        if (!server->is_valid()) {
            *error = QStringLiteral("cannot set up TLS with the generated certificate");
            return false;
        }
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!options.recordFile.isEmpty() && !recorder_.open(options.recordFile, error))
        return false;

    // Uploads into the stores stream to the disk and may be of any size; other
    // bodies are held to MaxBodyBytes below.
    server_->set_payload_max_length(std::numeric_limits<size_t>::max());
    // Headers and body go out in separate writes; without this every answer
    // waits for the peer's delayed acknowledgement.
    server_->set_tcp_nodelay(true);

    // For GET and OPTIONS the listener has already read any body into request.body.
    const auto plain = [this](const httplib::Request &request, httplib::Response &response) {
        const BusyGuard busy(busy_);
        dispatch(request, request.body, response);
    };
    // Bodies are read here rather than by the listener, which would refuse form
    // bodies above 8 KiB before any handler saw them.
    const auto reading = [this](const httplib::Request &request, httplib::Response &response,
                                const httplib::ContentReader &reader) {
        // Counted as busy from the start, including the time spent reading the body.
        const BusyGuard busy(busy_);
        // Without either header a request has no body (RFC 9112 6.3); the reader
        // would count that as a body it could not read.
        if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
            return dispatch(request, std::string(), response);
        std::string rest;
        // The target up to the query, still percent-encoded as sent, since the file services
        // decode segment by segment themselves.
        const std::string rawPath = request.target.substr(0, request.target.find('?'));
        // Uploads take the reader itself, so fileRoutes_ streams the body to disk instead of
        // holding it in memory.
        if (request.method == "POST" && startsWith(rawPath, FileServiceRoutes::PathPrefix, &rest) &&
            FileServiceRoutes::isUpload(rest)) {
            // The file itself is not recorded.
            recorder_.record(request, std::string());
            // Set so that the logger, which runs later on this thread, does not record the request
            // a second time.
            recordedByHandler = true;
            return fileRoutes_.upload(rest, request, reader, response);
        }
        std::string body;
        bool tooLarge = false;
        // A body above the limit is read to its end and dropped, then refused.
        const auto receive = [&](const char *data, size_t size) {
            if (tooLarge || body.size() + size > MaxBodyBytes) {
                tooLarge = true;
                body.clear();
            } else {
                body.append(data, size);
            }
            return true;
        };
        bool complete;
        if (request.is_multipart_form_data()) {
            // For a multipart form, the contents of all parts are appended to body one after
            // another, without their part headers.
            complete = reader([](const httplib::MultipartFormData &) { return true; }, receive);
        } else {
            complete = reader(receive);
        }
        // A body that was too large but read completely gets 413 with nothing recorded of its
        // content.
        if (complete && tooLarge) {
            recorder_.record(request, std::string());
            recordedByHandler = true;
            response.status = 413;
            response.set_content("413 Payload Too Large\n", "text/plain");
            return;
        }
        // An incomplete read records whatever part of the body was kept.
        if (!complete) {
            // The listener has set 400 or 413 already.
            recorder_.record(request, body);
            recordedByHandler = true;
            // A status of 400 or above set by the listener is kept, and anything lower becomes
            // 400.
            if (response.status < 400)
                response.status = 400;
            response.set_content("request body could not be read\n", "text/plain");
            return;
        }
        // Only a complete body within the limit reaches the routes.
        dispatch(request, body, response);
    };
    // Crash reports come before the catch-all routes, which read bodies as one
    // piece: their parts are kept apart here.
    server_->Post(CrashReportRoute::Path,
                  [this](const httplib::Request &request, httplib::Response &response,
                         const httplib::ContentReader &reader) {
                      const BusyGuard busy(busy_);
                      std::vector<httplib::MultipartFormData> parts;
                      // A body that is not multipart skips the reader entirely, so complete is
                      // false and the answer is 400.
                      const bool complete = request.is_multipart_form_data() &&
                                            reader(
                                                [&](const httplib::MultipartFormData &part) {
                                                    parts.push_back(part);
                                                    return true;
                                                },
                                                [&](const char *data, size_t size) {
                                                    // Content that comes before any part header is
                                                    // refused, which stops reading and marks the body
                                                    // incomplete.
                                                    if (parts.empty())
                                                        return false;
                                                    parts.back().content.append(data, size);
                                                    return true;
                                                });
                      // The description is recorded even when reading broke off, covering the
                      // parts received so far.
                      recorder_.record(request, CrashReportRoute::describe(parts));
                      recordedByHandler = true;
                      CrashReportRoute::handle(parts, complete, response);
                  });
    // Catch-alls for every path: GET and OPTIONS use the body the listener read, while the other
    // methods read their bodies through reading.
    server_->Get(".*", plain);
    server_->Options(".*", plain);
    server_->Post(".*", reading);
    server_->Put(".*", reading);
    server_->Patch(".*", reading);
    server_->Delete(".*", reading);

    // The logger runs after each request on this listener, on the same thread as its handler.
    // Clearing the flag here readies that thread for its next request.
    server_->set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        if (recordedByHandler) {
            recordedByHandler = false;
            return;
        }
        // Reached only by requests that never got to a handler, so these are logged and recorded
        // with whatever body the listener had.
        qCDebug(lcDevServer) << "DevServer: refused unreadable request, status" << response.status;
        recorder_.record(request, request.body);
    });
    // An answer that already has a body is left as it is. An empty one gets a short text, such as
    // "414 URI Too Long\n" for a status of 414 with no body.
    server_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            response.set_content(std::to_string(response.status) + " " +
                                     statusText(response.status) + "\n",
                                 "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }));

    // appPort -1 means no third-party application, so only 0 or a real port creates its listener.
    if (options.redirectHttpToHttps)
        prepareRedirecting();
    if (options.appPort >= 0)
        prepareApp();
    return true;
}

// Unlike the main listener, this one lets the listener read bodies whole, capped at MaxBodyBytes,
// and has no logger, so its handler records each request.
void DevServer::prepareApp()
{
    app_ = std::make_unique<httplib::Server>();
    app_->set_payload_max_length(MaxBodyBytes);
    app_->set_tcp_nodelay(true);
    const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
        const BusyGuard busy(busy_);
        recorder_.record(request, request.body);
        thirdPartyApp_.handle(request, request.body, response);
    };
    app_->Get(".*", serve);
    app_->Post(".*", serve);
}

void DevServer::prepareRedirecting()
{
    redirecting_ = std::make_unique<httplib::Server>();
    redirecting_->set_payload_max_length(MaxBodyBytes);
    redirecting_->set_tcp_nodelay(true);
    const auto redirect = [this](const httplib::Request &request, httplib::Response &response) {
        const BusyGuard busy(busy_);
        recorder_.record(request, request.body);
        // Same path and query on the https listener; 307 keeps the method and
        // body of anything but a plain read.
        const bool read = request.method == "GET" || request.method == "HEAD";
        response.set_redirect(httpsBase_ + request.target, read ? 302 : 307);
        response.set_content("moved to https\n", "text/plain");
    };
    redirecting_->Get(".*", redirect);
    redirecting_->Options(".*", redirect);
    redirecting_->Post(".*", redirect);
    redirecting_->Put(".*", redirect);
    redirecting_->Patch(".*", redirect);
    redirecting_->Delete(".*", redirect);
}

bool DevServer::bind(const Options &options, QString *error)
{
    const std::string host = options.host.toStdString();
    int port = options.port;
    // Port 0 asks for any free port; a result of zero or below means none could be had.
    if (port == 0) {
        port = server_->bind_to_any_port(host);
        if (port <= 0) {
            *error = QStringLiteral("cannot listen on %1: no free port").arg(options.host);
            return false;
        }
    } else if (!server_->bind_to_port(host, port)) {
        *error = QStringLiteral("cannot listen on %1 port %2").arg(options.host).arg(port);
        return false;
    }

    // An IPv6 literal needs brackets in a URL, so "::1" becomes "[::1]".
    const QString hostInUrl = options.host.contains(QLatin1Char(':'))
                                  ? QLatin1Char('[') + options.host + QLatin1Char(']')
                                  : options.host;
    const QString base = QStringLiteral("%1://%2:%3")
                             .arg(QLatin1String(options.tls ? "https" : "http"), hostInUrl)
                             .arg(port);
    // The agent routes get the base without a trailing "/", while url_ has one.
    agentRoutes_.setBaseUrl(base);
    url_ = base + QLatin1Char('/');

    if (redirecting_) {
        // The redirecting listener shares the host of the main one, and its redirects go to the
        // main listener's base.
        httpsBase_ = base.toStdString();
        int httpPort = options.httpPort;
        if (httpPort == 0) {
            httpPort = redirecting_->bind_to_any_port(host);
            if (httpPort <= 0) {
                *error =
                    QStringLiteral("cannot listen on %1 for http: no free port").arg(options.host);
                return false;
            }
        } else if (!redirecting_->bind_to_port(host, httpPort)) {
            *error = QStringLiteral("cannot listen on %1 port %2 for http")
                         .arg(options.host)
                         .arg(httpPort);
            return false;
        }
        redirectingUrl_ = QStringLiteral("http://%1:%2/").arg(hostInUrl).arg(httpPort);
    }
    if (app_) {
        const std::string appHost = options.appHost.toStdString();
        int appPort = options.appPort;
        // A failed bind on a fixed port becomes -1, so the single check below covers both ways of
        // binding.
        if (appPort == 0)
            appPort = app_->bind_to_any_port(appHost);
        else if (!app_->bind_to_port(appHost, appPort))
            appPort = -1;
        if (appPort <= 0) {
            *error = QStringLiteral("cannot listen on %1 for the third-party application")
                         .arg(options.appHost);
            return false;
        }
        // The application's host is used as given, without brackets.
        appUrl_ = QStringLiteral("http://%1:%2/").arg(options.appHost).arg(appPort);
    }
    return true;
}

bool DevServer::serve()
{
    // Without a successful prepare() there is nothing to serve.
    if (!server_)
        return false;
    // The side listeners start before the main one blocks, and their destructors stop them too
    // should the main listener return early.
    SideListener redirecting(redirecting_.get());
    SideListener app(app_.get());
    const bool served = server_->listen_after_bind();
    // Once the main listener returns, the side listeners are stopped and their threads joined, so
    // none outlives serve().
    redirecting.stop();
    app.stop();
    return served;
}

bool DevServer::isRunning() const
{
    return server_ && server_->is_running();
}

void DevServer::stop()
{
    if (server_)
        server_->stop();
}

// Polls busy_ every 5 ms. It counts handlers on all three listeners, since they share it. A
// timeout of zero or less returns true only when already idle.
bool DevServer::waitUntilIdle(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (busy_ > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void DevServer::dispatch(const httplib::Request &request, const std::string &body,
                         httplib::Response &response)
{
    // Recording happens before routing, so a request is in the record even if its handler fails.
    recorder_.record(request, body);
    recordedByHandler = true;

    std::string rest;
    const std::string rawPath = request.target.substr(0, request.target.find('?'));
    // Prefixes are tried in this order. The first three compare the decoded path, the file
    // services compare the raw one, and anything else goes to the web pages.
    if (startsWith(request.path, AgentProtocolRoutes::PathPrefix, &rest)) {
        agentRoutes_.handle(rest, request, body, response);
    } else if (startsWith(request.path, ControlRoutes::PathPrefix, &rest)) {
        controlRoutes_.handle(rest, request, response);
    } else if (startsWith(request.path, DownloadRoutes::PathPrefix, &rest)) {
        downloadRoutes_.handle(rest, request, response);
    } else if (startsWith(rawPath, FileServiceRoutes::PathPrefix, &rest)) {
        // Still encoded: the file services decode segment by segment.
        fileRoutes_.handle(rest, request, body, response);
    } else {
        webPages_.handle(request, body, response);
    }
}
