// corvane-devserver: the reference Corvane server that tests, benchmarks and the
// demo run against.
//
//   corvane-devserver --fixture FILE [--host 127.0.0.1] [--port N] [--tls]
//                     [--cert-out FILE] [--record FILE] [--session-timeout SECONDS]
//                     [--redirect-http-to-https [--http-port N]]
//                     [--app-port N [--app-host 127.0.0.2]]
//
// Prints "listening on http://127.0.0.1:<port>/" (https with --tls) once it
// accepts connections, and with --redirect-http-to-https a second line
// "redirecting http://127.0.0.1:<port>/ to https://127.0.0.1:<port>/" for the plain
// http listener that sends every request to the same path over https, and with
// --app-port a line "third-party application on http://127.0.0.2:<port>/" for the
// other vendor's application used for single sign-on. Exits with
// 0 on SIGTERM or SIGINT. A bad command line or fixture prints one line on stderr
// and exits with 2; a port that cannot be bound exits with 1.

#include "devserver.h"
#include "fixture.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

const int ExitBadUsage = 2;
const int ExitCannotServe = 1;
const int ShutdownGraceMs = 2000;

int failWith(int code, const QString &message)
{
    std::fprintf(stderr, "corvane-devserver: %s\n", message.toLocal8Bit().constData());
    return code;
}

// 127.0.0.0/8 and ::1 only: the server hands out sessions for fixture users and
// must not be reachable from other machines.
bool isLoopbackHost(const QString &host)
{
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return (address.toIPv4Address() >> 24) == 127;
    return address.protocol() == QAbstractSocket::IPv6Protocol &&
           address == QHostAddress::LocalHostIPv6;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption fixtureOption(QStringLiteral("fixture"),
                                           QStringLiteral("Users, menus and forms (JSON)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Loopback address."),
                                        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port, 0 for any."),
                                        QStringLiteral("N"), QStringLiteral("18080"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("HTTPS with a self-signed certificate."));
    const QCommandLineOption certOutOption(QStringLiteral("cert-out"),
                                           QStringLiteral("Write the certificate (PEM)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Append every request as JSON."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption timeoutOption(QStringLiteral("session-timeout"),
                                           QStringLiteral("Idle seconds before a session ends."),
                                           QStringLiteral("SECONDS"));
    const QCommandLineOption redirectOption(
        QStringLiteral("redirect-http-to-https"),
        QStringLiteral("Also listen for http and redirect it to https (needs --tls)."));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"),
                                            QStringLiteral("Port of the http listener, 0 for any."),
                                            QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption appHostOption(
        QStringLiteral("app-host"),
        QStringLiteral("Loopback address of the third-party application."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption appPortOption(
        QStringLiteral("app-port"),
        QStringLiteral("Port of the third-party application, 0 for any."), QStringLiteral("N"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    parser.addOptions({fixtureOption, hostOption, portOption, tlsOption, certOutOption,
                       recordOption, timeoutOption, redirectOption, httpPortOption, appHostOption,
                       appPortOption, helpOption});

    if (!parser.parse(arguments))
        return failWith(ExitBadUsage, parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs("usage: corvane-devserver --fixture FILE [--host 127.0.0.1] [--port N] [--tls]\n"
                   "                         [--cert-out FILE] [--record FILE]"
                   " [--session-timeout SECONDS]\n"
                   "                         [--redirect-http-to-https [--http-port N]]\n",
                   stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return failWith(ExitBadUsage, QStringLiteral("unexpected argument \"%1\"")
                                          .arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(fixtureOption) || parser.value(fixtureOption).isEmpty())
        return failWith(ExitBadUsage, QStringLiteral("--fixture FILE is required"));

    DevServer::Options options;
    options.host = parser.value(hostOption);
    if (!isLoopbackHost(options.host))
        return failWith(
            ExitBadUsage,
            QStringLiteral("--host must be a loopback address (127.x.x.x or ::1), not \"%1\"")
                .arg(options.host));
    bool ok = false;
    options.port = parser.value(portOption).toInt(&ok);
    if (!ok || options.port < 0 || options.port > 65535)
        return failWith(ExitBadUsage, QStringLiteral("--port must be a number from 0 to 65535"));
    options.tls = parser.isSet(tlsOption);
    options.certificateOut = parser.value(certOutOption);
    if (!options.certificateOut.isEmpty() && !options.tls)
        return failWith(ExitBadUsage, QStringLiteral("--cert-out needs --tls"));
    options.recordFile = parser.value(recordOption);
    options.redirectHttpToHttps = parser.isSet(redirectOption);
    if (options.redirectHttpToHttps && !options.tls)
        return failWith(ExitBadUsage, QStringLiteral("--redirect-http-to-https needs --tls"));
    if (parser.isSet(httpPortOption) && !options.redirectHttpToHttps)
        return failWith(ExitBadUsage, QStringLiteral("--http-port needs --redirect-http-to-https"));
    options.httpPort = parser.value(httpPortOption).toInt(&ok);
    if (!ok || options.httpPort < 0 || options.httpPort > 65535)
        return failWith(ExitBadUsage,
                        QStringLiteral("--http-port must be a number from 0 to 65535"));

    if (parser.isSet(appPortOption)) {
        options.appPort = parser.value(appPortOption).toInt(&ok);
        if (!ok || options.appPort < 0 || options.appPort > 65535)
            return failWith(ExitBadUsage,
                            QStringLiteral("--app-port must be a number from 0 to 65535"));
        options.appHost = parser.value(appHostOption);
        if (!isLoopbackHost(options.appHost))
            return failWith(ExitBadUsage,
                            QStringLiteral("--app-host must be a loopback address, not \"%1\"")
                                .arg(options.appHost));
    }

    int sessionTimeout = 0;
    if (parser.isSet(timeoutOption)) {
        sessionTimeout = parser.value(timeoutOption).toInt(&ok);
        if (!ok || sessionTimeout <= 0)
            return failWith(
                ExitBadUsage,
                QStringLiteral("--session-timeout must be a whole number of seconds above 0"));
    }

    Fixture fixture;
    QString error;
    if (!fixture.load(parser.value(fixtureOption), &error))
        return failWith(ExitBadUsage, error);
    if (sessionTimeout == 0)
        sessionTimeout = fixture.sessionTimeoutSeconds();

    // SIGTERM and SIGINT are taken by one thread with sigwait(); they are blocked
    // before any other thread exists, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DevServer server(fixture, sessionTimeout);
    if (!server.prepare(options, &error))
        return failWith(ExitBadUsage, error);
    if (!server.bind(options, &error))
        return failWith(ExitCannotServe, error);

    std::atomic<bool> serving{true};
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (!serving)
            return;
        // A signal may come before the listener runs, when stop() has nothing to
        // stop yet; wait for it to run, then stop it once.
        while (serving && !server.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!serving)
            return;
        server.stop();
        // Requests being handled get to finish. Idle keep-alive connections would
        // hold serve() up to their timeout; they are not waited for.
        server.waitUntilIdle(ShutdownGraceMs);
        for (int waited = 0; serving && waited < 100; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (serving) {
            server.closeRecord();
            std::fflush(stdout);
            std::_Exit(0);
        }
    });

    std::printf("listening on %s\n", server.url().toLocal8Bit().constData());
    if (!server.redirectingUrl().isEmpty())
        std::printf("redirecting %s to %s\n", server.redirectingUrl().toLocal8Bit().constData(),
                    server.url().toLocal8Bit().constData());
    if (!server.appUrl().isEmpty())
        std::printf("third-party application on %s\n", server.appUrl().toLocal8Bit().constData());
    std::fflush(stdout);
    const bool served = server.serve();
    serving = false;
    // Wakes the waiter when serve() ended without a signal.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    if (!served)
        return failWith(ExitCannotServe, QStringLiteral("the listener failed"));
    return 0;
}
