/*
 * Builds a window-modal question about a server certificate the system does not trust, and makes
 * sure the callback is called once with the user's answer. ask() creates a dialog that deletes
 * itself and opens it without blocking. The finished signal passes Accept or Reject to giveAnswer.
 * The destructor calls giveAnswer(false), so a dialog destroyed without a result still answers.
 * giveAnswer empties the callback before calling it, which turns every later call into a no-op.
 */
#include "certificateexceptiondialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCertificateExceptionDialog, "CertificateExceptionDialog", QtWarningMsg)

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name)
{
    // Every text here comes from the server's certificate: plain text only.
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// With issuer true the issuer's fields are read, otherwise the subject's. The common name and
// organization are joined with ", ", and empty ones are skipped: CN "a.b" with O "Org" gives "a.b,
// Org", and CN "a.b" alone gives "a.b".
QString distinguishedName(const QSslCertificate &certificate, bool issuer)
{
    // Each field may hold several values, which are joined with spaces before the parts are
    // combined.
    const auto info = [&](QSslCertificate::SubjectInfo field) {
        return (issuer ? certificate.issuerInfo(field) : certificate.subjectInfo(field))
            .join(QLatin1Char(' '));
    };
    QStringList parts;
    const QString commonName = info(QSslCertificate::CommonName);
    const QString organization = info(QSslCertificate::Organization);
    if (!commonName.isEmpty())
        parts << commonName;
    if (!organization.isEmpty())
        parts << organization;
    return parts.join(QStringLiteral(", "));
}

// Unlike the plain certificate dialog, this shows both date and time, in local time and the
// locale's short format.
QString dateTime(const QDateTime &time)
{
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

CertificateExceptionDialog::CertificateExceptionDialog(const QSslCertificate &certificate,
                                                       const QUrl &url, Answer answer,
                                                       QWidget *parent)
    : QDialog(parent), answer_(std::move(answer))
{
    setWindowTitle(tr("Untrusted Certificate"));
    setObjectName(QStringLiteral("CertificateExceptionDialog"));

    // QUrl::port() is -1 when the URL names no port, so "host:8443" appears only when a port is
    // written in the address.
    const QString host =
        url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    auto *intro = plainLabel(tr("The server %1 presented a certificate that this computer does "
                                "not trust. Accept it only if it is the certificate of your "
                                "server.")
                                 .arg(host),
                             this, QStringLiteral("intro"));

    auto *form = new QFormLayout;
    form->addRow(tr("Issued to:"), plainLabel(distinguishedName(certificate, false), this,
                                              QStringLiteral("subject")));
    form->addRow(tr("Issued by:"),
                 plainLabel(distinguishedName(certificate, true), this, QStringLiteral("issuer")));
    form->addRow(tr("Valid from:"), plainLabel(dateTime(certificate.effectiveDate()), this,
                                               QStringLiteral("validFrom")));
    form->addRow(tr("Valid until:"),
                 plainLabel(dateTime(certificate.expiryDate()), this, QStringLiteral("validTo")));
    // Two lines of 16 pairs, so the dialog stays narrow.
    QString twoLines = fingerprint(certificate);
    // The fingerprint has 32 pairs and 31 colons, 95 characters in all. Index 47 is the colon
    // after the sixteenth pair, so replacing it with a newline leaves 16 pairs on each line. The
    // size check guards shorter strings.
    if (twoLines.size() > 48)
        twoLines[47] = QLatin1Char('\n');
    auto *digest = plainLabel(twoLines, this, QStringLiteral("fingerprint"));
    digest->setWordWrap(false);
    digest->setFont(QFont(QStringLiteral("monospace")));
    form->addRow(tr("SHA-256 fingerprint:"), digest);

    auto *question = plainLabel(tr("Trust this certificate for this server from now on?"), this,
                                QStringLiteral("question"));

    auto *buttons = new QDialogButtonBox(this);
    accept_ = buttons->addButton(tr("Accept"), QDialogButtonBox::AcceptRole);
    QPushButton *reject = buttons->addButton(tr("Reject"), QDialogButtonBox::RejectRole);
    reject_ = reject;
    // Enter must not trust a certificate by accident.
    reject->setDefault(true);
    reject->setAutoDefault(true);
    // addButton returned a QPushButton, so the cast holds. Turning auto-default off means Accept
    // does not become the default when it takes focus.
    static_cast<QPushButton *>(accept_)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // finished is emitted for Accept, for Reject, and for Escape or closing the window, both of
    // which reject. This gives each way out of the dialog an answer.
    connect(this, &QDialog::finished, this,
            [this](int result) { giveAnswer(result == QDialog::Accepted); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(question);
    layout->addWidget(buttons);
}

CertificateExceptionDialog::~CertificateExceptionDialog()
{
    // This covers a dialog deleted without finishing, for example together with its parent. After
    // an answer has been given, answer_ is empty and this call does nothing.
    giveAnswer(false);
}

CertificateExceptionDialog *CertificateExceptionDialog::ask(QWidget *parent,
                                                            const QSslCertificate &certificate,
                                                            const QUrl &url, Answer answer)
{
    qCDebug(lcCertificateExceptionDialog) << "asking about the certificate of" << url.host();
    auto *dialog = new CertificateExceptionDialog(certificate, url, std::move(answer), parent);
    // The dialog is deleted after it closes, so the returned pointer is usable only while it is
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QString CertificateExceptionDialog::fingerprint(const QSslCertificate &certificate)
{
    // toHex gives two characters per byte, so the loop takes exactly one pair per digest byte: 32
    // bytes give 32 pairs.
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (int i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

void CertificateExceptionDialog::giveAnswer(bool accepted)
{
    if (!answer_)
        return;
    // Taken before the call: the callback may close or delete this dialog.
    const Answer callback = std::move(answer_);
    // A moved-from std::function is only valid but unspecified. Setting it to null makes the check
    // above reliably stop a second answer, including a reentrant one.
    answer_ = nullptr;
    qCDebug(lcCertificateExceptionDialog) << (accepted ? "accepted" : "rejected");
    callback(accepted);
}
