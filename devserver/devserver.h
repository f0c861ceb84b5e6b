#pragma once

#include "accountdirectory.h"
#include "agentprotocolroutes.h"
#include "controlroutes.h"
#include "downloadroutes.h"
#include "fileserviceroutes.h"
#include "requestrecorder.h"
#include "selfsignedcertificate.h"
#include "sessioncookie.h"
#include "sessiontable.h"
#include "ssoformstore.h"
#include "thirdpartyapp.h"
#include "webpages.h"

#include <QString>

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class Fixture;

// The reference server: an HTTP(S) listener on a loopback address that answers
// the agent protocol, the web pages, the file services of the users' stores and
// the test control requests from one fixture, recording every request when asked
// to. With TLS it may also listen for plain http on a second port and send every
// request there to the same path over https, as a server that has moved to https
// does. Requests are served on the listeners' thread pools.
class DevServer
{
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        int port = 18080; // 0: any free port
        bool tls = false;
        QString certificateOut;           // PEM of the TLS certificate, when not empty
        QString recordFile;               // request log, when not empty
        bool redirectHttpToHttps = false; // needs tls
        int httpPort = 0;                 // of the redirecting listener; 0: any free port
        QString appHost = QStringLiteral("127.0.0.2"); // the third-party application's address
        int appPort = -1;                              // its port; 0: any free port, -1: none
    };

    DevServer(const Fixture &fixture, int sessionTimeoutSeconds);
    ~DevServer();

    // Makes the certificate and opens the record file. False with a one-line error.
    bool prepare(const Options &options, QString *error);
    // Takes the address and port, after prepare(). False with a one-line error.
    bool bind(const Options &options, QString *error);

    // "http://127.0.0.1:<port>/" (https with TLS), once bound.
    QString url() const { return url_; }
    // "http://127.0.0.1:<port>/" of the redirecting listener, once bound; empty without one.
    QString redirectingUrl() const { return redirectingUrl_; }
    // "http://<appHost>:<port>/" of the third-party application, once bound; empty without one.
    QString appUrl() const { return appUrl_; }

    // Serves until stop(); false when the listener failed.
    bool serve();
    bool isRunning() const;
    // Ends serve(); may be called from any thread while it runs, once. serve()
    // returns once every connection has closed, which for an idle keep-alive
    // connection takes up to its timeout.
    void stop();
    // Waits until no request is being handled, for at most timeoutMs; false on timeout.
    bool waitUntilIdle(int timeoutMs) const;
    // Ends recording; for leaving the process without waiting for serve().
    void closeRecord() { recorder_.close(); }

    static const size_t MaxBodyBytes;

private:
    void dispatch(const httplib::Request &request, const std::string &body,
                  httplib::Response &response);
    void prepareRedirecting();
    void prepareApp();

    AccountDirectory accounts_;
    SessionTable sessions_;
    SsoFormStore forms_;
    SessionCookie cookie_;
    RequestRecorder recorder_;
    AgentProtocolRoutes agentRoutes_;
    FileServiceRoutes fileRoutes_;
    ControlRoutes controlRoutes_;
    WebPages webPages_;
    DownloadRoutes downloadRoutes_;
    SelfSignedCertificate certificate_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<httplib::Server> redirecting_;
    std::unique_ptr<httplib::Server> app_;
    ThirdPartyApp thirdPartyApp_;
    QString appUrl_;
    std::string httpsBase_; // "https://127.0.0.1:<port>", where redirects go
    QString url_;
    QString redirectingUrl_;
    std::atomic<int> busy_{0};
};
