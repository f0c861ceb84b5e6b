// CefHandler against the reference server in TLS mode, with its self-signed
// certificate: refused unless the user accepts it for the account's own
// server, remembered per account; the SSL status of the page (0, 2, 1); the
// server root that moves from http to https before the first sign-in.

#include "browserfixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QSslCertificate>
#include <QTimer>

using namespace BrowserTest;

class tst_CefHandlerTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusedWithoutAnswer();
    void refusedByTheUser();
    void acceptedForOwnServer();
    void insecureResourceMakesPartial();
    void plainPageHasNone();
    void rememberedForTheAccount();
    void notOfferedForAnotherServer();

private:
    // Answers every certificate question of the handler with accept, and counts them.
    void answer(CefHandler *handler, bool accept, QList<QSslCertificate> *asked);

    QTemporaryDir dir_;
    DevServer server_;
    DevServer otherServer_;
    RawServer plain_;
    QSslCertificate certificate_;
    std::unique_ptr<Corvane> account_;
    std::unique_ptr<BrowserHost> host_;
};

void tst_CefHandlerTls::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QString pem = dir_.filePath(QStringLiteral("server.pem"));
    QVERIFY(server_.start({QStringLiteral("--tls"), QStringLiteral("--cert-out"), pem,
                           QStringLiteral("--redirect-http-to-https")}));
    QCOMPARE(server_.url().scheme(), QStringLiteral("https"));
    QCOMPARE(server_.httpUrl().scheme(), QStringLiteral("http"));
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pem);
    QCOMPARE(certificates.size(), 1);
    certificate_ = certificates.constFirst();
    QVERIFY(otherServer_.start(
        {QStringLiteral("--tls"), QStringLiteral("--host"), QStringLiteral("127.0.0.2")}));

    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    QVERIFY(plain_.listen());
    plain_.answer("/dot.png", "image/png", png);
    plain_.answer("/plain.html", "text/html", "<html><body>plain</body></html>");
}

void tst_CefHandlerTls::answer(CefHandler *handler, bool accept, QList<QSslCertificate> *asked)
{
    // As the window's dialog does: later, from the event loop.
    connect(handler, &CefHandler::certificateExceptionRequested, this,
            [accept, asked](const QSslCertificate &certificate, const QUrl &,
                            const CefHandler::CertificateAnswer &reply) {
                asked->append(certificate);
                QTimer::singleShot(0, [reply, accept] { reply(accept); });
            });
}

void tst_CefHandlerTls::refusedWithoutAnswer()
{
    Corvane account(QStringLiteral("Nobody asks"));
    account.setServerUrl(server_.url());
    BrowserHost host(&account, server_.url());
    host.load(server_.url(QStringLiteral("/login.jsp")));
    // The engine refused the certificate: the warning page shows.
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Korvel Orvix"); }));
    QCOMPARE(host.handler()->sslStatus(), 0);
    QVERIFY(account.acceptedCertificates().isEmpty());
}

void tst_CefHandlerTls::refusedByTheUser()
{
    Corvane account(QStringLiteral("Says no"));
    account.setServerUrl(server_.url());
    BrowserHost host(&account, server_.url());
    QList<QSslCertificate> asked;
    answer(host.handler(), false, &asked);
    host.load(server_.url(QStringLiteral("/login.jsp")));
    QVERIFY(waitFor([&] { return host.page()->title() == QLatin1String("Korvel Orvix"); }));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.constFirst(), certificate_);
    QVERIFY(account.acceptedCertificates().isEmpty());
}

void tst_CefHandlerTls::acceptedForOwnServer()
{
    // The account knows the server by its http address; the server sends the
    // browser on to https before anyone signed in: the root follows.
    account_ = std::make_unique<Corvane>(QStringLiteral("Secure"));
    account_->setServerUrl(server_.httpUrl());
    host_ = std::make_unique<BrowserHost>(account_.get(), server_.httpUrl());
    QList<QSslCertificate> asked;
    answer(host_->handler(), true, &asked);
    QSignalSpy updated(host_->handler(), &CefHandler::sslUpdated);
    QSignalSpy moved(account_.get(), &Corvane::updated);

    QVERIFY(host_->load(server_.httpUrl().resolved(QUrl(QStringLiteral("/login.jsp")))));
    QCOMPARE(host_->page()->url(), server_.url(QStringLiteral("/login.jsp")));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.constFirst(), certificate_);
    QVERIFY(account_->isCertificateAccepted(
        QCryptographicHash::hash(certificate_.toDer(), QCryptographicHash::Sha256)));
    QCOMPARE(account_->serverUrl(), server_.url());
    QCOMPARE(host_->handler()->cloudRoot(), server_.url().toString());
    QVERIFY(!moved.isEmpty());

    // The separate TLS check knows the accepted certificate too.
    QVERIFY(waitFor([&] { return host_->handler()->sslStatus() == 2; }));
    QCOMPARE(host_->handler()->sslCertificate(), certificate_);
    QVERIFY(!updated.isEmpty());
    keepScreenshot(host_->widget(), QStringLiteral("cefhandler-tls"));
}

void tst_CefHandlerTls::insecureResourceMakesPartial()
{
    QVERIFY(host_ && host_->handler()->sslStatus() == 2);
    QSignalSpy updated(host_->handler(), &CefHandler::sslUpdated);
    const QString loaded = host_->runAsync(
        QStringLiteral("const i = new Image();"
                       "await new Promise(r => { i.onload = r; i.onerror = r; i.src = '%1'; });"
                       "return i.naturalWidth;")
            .arg(plain_.url(QStringLiteral("/dot.png")).toString()));
    QCOMPARE(loaded, QStringLiteral("4"));
    QVERIFY(waitFor([&] { return updated.size() == 1; }));
    QCOMPARE(host_->handler()->sslStatus(), 1);
    // It stays partial until the next page.
    host_->runAsync(QStringLiteral("const i = new Image(); i.src = '%1?again';"
                                   "await new Promise(r => setTimeout(r, 50)); return 1;")
                        .arg(plain_.url(QStringLiteral("/dot.png")).toString()));
    QCOMPARE(host_->handler()->sslStatus(), 1);
    QCOMPARE(updated.size(), 1);
}

void tst_CefHandlerTls::plainPageHasNone()
{
    QVERIFY(host_);
    QSignalSpy updated(host_->handler(), &CefHandler::sslUpdated);
    QVERIFY(host_->load(plain_.url(QStringLiteral("/plain.html"))));
    QVERIFY(waitFor([&] { return !updated.isEmpty(); }));
    QCOMPARE(host_->handler()->sslStatus(), 0);
    QVERIFY(host_->handler()->sslCertificate().isNull());

    // Back on the server: secure again.
    QVERIFY(host_->load(server_.url(QStringLiteral("/login.jsp"))));
    QVERIFY(waitFor([&] { return host_->handler()->sslStatus() == 2; }));
}

void tst_CefHandlerTls::rememberedForTheAccount()
{
    QVERIFY(account_);
    // Another view of the account does not ask again.
    BrowserHost second(account_.get(), account_->serverUrl());
    QList<QSslCertificate> asked;
    answer(second.handler(), false, &asked);
    QVERIFY(second.load(server_.url(QStringLiteral("/login.jsp"))));
    QVERIFY(asked.isEmpty());
    QVERIFY(waitFor([&] { return second.handler()->sslStatus() == 2; }));

    // Nor after the account was saved and read back.
    const QString id = account_->saveSettings();
    std::unique_ptr<Corvane> restored;
    QVERIFY(waitFor([&] {
        restored.reset(Corvane::fromSecureStore(id));
        return restored && !restored->acceptedCertificates().isEmpty();
    }));
    QVERIFY(restored->isCertificateAccepted(
        QCryptographicHash::hash(certificate_.toDer(), QCryptographicHash::Sha256)));
}

void tst_CefHandlerTls::notOfferedForAnotherServer()
{
    QVERIFY(host_);
    QList<QSslCertificate> asked;
    answer(host_->handler(), true, &asked);
    // The other server's certificate is not the account's to accept.
    host_->load(otherServer_.url(QStringLiteral("/login.jsp")));
    QVERIFY(waitFor([&] { return host_->page()->title() == QLatin1String("Korvel Orvix"); }));
    QVERIFY(asked.isEmpty());
    QCOMPARE(host_->handler()->sslStatus(), 0);
    QCOMPARE(account_->serverUrl(), server_.url());
}

ORVIX_BROWSER_TEST_MAIN(tst_CefHandlerTls)
#include "tst_cefhandler_tls.moc"
