// The two certificate dialogs: the details of a page's certificate, and the
// question whether to trust a certificate the browser refused for the account's
// own server, with the answer given exactly once whatever the user does.
#include "browser/certificatedialog.h"
#include "browser/certificateexceptiondialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSslCertificate>
#include <QtTest>

namespace {

// Issued by "Example Test CA" to two common names, valid from 2020-01-15 to
// 2040-01-15 (noon UTC); fingerprint as openssl prints it.
const char CertificateFile[] = "/tests/browser/data/server-certificate.pem";
// The fingerprint helper is compared with this text exactly. The label shows the same text wrapped
// over two lines.
const char Fingerprint[] = "80:BC:F7:A2:80:77:F3:B9:BC:5F:96:2E:3E:6C:78:C2:"
                           "1E:FF:11:32:84:E5:92:B1:61:59:11:03:8D:E2:17:27";

// A missing label yields text that names it, so a failed compare shows which label is absent
// rather than an empty string.
QString labelText(const QWidget *dialog, const char *name)
{
    const auto *label = dialog->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// Screenshots go to an artifacts folder beside the test binary; mkpath creates it if needed.
QString artifactsFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class TestCertificateDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void detailsOfTheCertificate();
    void exceptionDialogShowsTheCertificate();
    void exceptionAnsweredOnce_data();
    void exceptionAnsweredOnce();

private:
    // Loaded once in initTestCase and shared by every test.
    QSslCertificate certificate_;
};

void TestCertificateDialog::initTestCase()
{
    // A fixed US English locale makes the dialogs print dates in month/day/year form, as the
    // expected strings assume.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The source tree is found through ORVIX_SOURCE_DIR. Exactly one certificate must come out of
    // the file.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(
        qEnvironmentVariable("ORVIX_SOURCE_DIR") + QLatin1String(CertificateFile));
    QCOMPARE(certificates.size(), 1);
    certificate_ = certificates.first();
}

void TestCertificateDialog::detailsOfTheCertificate()
{
    CertificateDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate Information"));
    dialog.setCertificate(certificate_);
    // Every common name of subject and issuer (in the order Qt reads them),
    // joined with a blank.
    QCOMPARE(labelText(&dialog, "website"),
             QStringLiteral("files.example.test server.example.test"));
    QCOMPARE(labelText(&dialog, "verified"), QStringLiteral("Example Test CA"));
    QCOMPARE(labelText(&dialog, "validLabel"),
             QStringLiteral("Valid from <b>1/15/20</b> to <b>1/15/40</b>"));

    // Reused for another certificate: nothing of the first one stays.
    dialog.setCertificate(QSslCertificate());
    QCOMPARE(labelText(&dialog, "website"), QString());
    QCOMPARE(labelText(&dialog, "verified"), QString());

    dialog.setCertificate(certificate_);
    dialog.show();
    QVERIFY(dialog.grab().save(artifactsFolder() + QStringLiteral("/certificatedialog.png")));
    // OK closes it as accepted.
    auto *ok = dialog.findChild<QDialogButtonBox *>()->buttons().value(0);
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    ok->click();
    // Clicking OK must both accept and hide the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TestCertificateDialog::exceptionDialogShowsTheCertificate()
{
    QWidget parent;
    parent.resize(640, 480);
    parent.show();
    int answers = 0;
    // ask shows the dialog and returns at once. The callback runs later, and the QPointer turns
    // null when the dialog deletes itself.
    QPointer<CertificateExceptionDialog> dialog = CertificateExceptionDialog::ask(
        &parent, certificate_, QUrl("https://127.0.0.1:8443/index.jsp"),
        [&answers](bool) { ++answers; });
    QVERIFY(dialog->isVisible());
    // Open without a nested event loop: the caller goes on at once.
    QCOMPARE(answers, 0);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);

    QVERIFY(labelText(dialog, "intro").contains(QStringLiteral("127.0.0.1:8443")));
    QCOMPARE(labelText(dialog, "subject"),
             QStringLiteral("files.example.test server.example.test, Example Org"));
    QCOMPARE(labelText(dialog, "issuer"),
             QStringLiteral("Example Test CA, Example Test Authority"));
    QVERIFY2(labelText(dialog, "validFrom").startsWith(QStringLiteral("1/15/20")),
             qPrintable(labelText(dialog, "validFrom")));
    QVERIFY2(labelText(dialog, "validTo").startsWith(QStringLiteral("1/15/40")),
             qPrintable(labelText(dialog, "validTo")));
    QCOMPARE(CertificateExceptionDialog::fingerprint(certificate_), QLatin1String(Fingerprint));
    QCOMPARE(labelText(dialog, "fingerprint").remove(QLatin1Char('\n')),
             QString::fromLatin1(Fingerprint).remove(47, 1));
    // Plain text keeps names taken from the certificate literal, so they are not read as markup.
    for (const char *name : {"intro", "subject", "issuer", "fingerprint"})
        QCOMPARE(dialog->findChild<QLabel *>(name)->textFormat(), Qt::PlainText);
    // Enter rejects: trusting a certificate takes a deliberate click.
    QVERIFY(static_cast<QPushButton *>(dialog->rejectButton())->isDefault());
    QVERIFY(!static_cast<QPushButton *>(dialog->acceptButton())->isDefault());

    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(
        dialog->grab().save(artifactsFolder() + QStringLiteral("/certificateexceptiondialog.png")));
    dialog->rejectButton()->click();
    // Deletion is deferred, so QTRY_VERIFY waits for the pointer to clear. Only then is the single
    // answer counted.
    QTRY_VERIFY(!dialog);
    QCOMPARE(answers, 1);
}

void TestCertificateDialog::exceptionAnsweredOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expected");
    QTest::newRow("accept") << "accept" << true;
    QTest::newRow("reject") << "reject" << false;
    QTest::newRow("escape") << "escape" << false;
    QTest::newRow("enter") << "enter" << false;
    QTest::newRow("window closed") << "close" << false;
    // Destroying the parent while the dialog is unanswered still gives exactly one answer: false.
    QTest::newRow("parent destroyed unanswered") << "destroy" << false;
}

void TestCertificateDialog::exceptionAnsweredOnce()
{
    QFETCH(QString, action);
    QFETCH(bool, expected);
    auto parent = std::make_unique<QWidget>();
    parent->show();
    QList<bool> answers;
    QPointer<CertificateExceptionDialog> dialog =
        CertificateExceptionDialog::ask(parent.get(), certificate_, QUrl("https://127.0.0.1/"),
                                        [&answers](bool accepted) { answers.append(accepted); });
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    if (action == QLatin1String("accept"))
        dialog->acceptButton()->click();
    else if (action == QLatin1String("reject"))
        dialog->rejectButton()->click();
    else if (action == QLatin1String("escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (action == QLatin1String("enter"))
        QTest::keyClick(dialog, Qt::Key_Return);
    else if (action == QLatin1String("close"))
        dialog->close();
    else
        parent.reset();

    // The dialog deletes itself once answered.
    QTRY_VERIFY(!dialog);
    // Each action, including the parent's destruction, must give exactly one answer with the
    // expected value.
    QCOMPARE(answers, QList<bool>{expected});
}

QTEST_MAIN(TestCertificateDialog)
#include "tst_certificatedialog.moc"
