/*
 * Fills a dialog with the common names of a certificate's subject and issuer and with its validity
 * dates. The constructor builds the labels once, and setCertificate replaces their texts on each
 * call, so the same dialog can show another certificate each time.
 */
#include "certificatedialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSslCertificate>
#include <QVBoxLayout>

namespace {

// A field can hold several common names; they are joined with single spaces, and an empty list
// gives an empty label.
QString commonNames(const QStringList &names)
{
    return names.join(QLatin1Char(' '));
}

// Only the calendar date is shown, in the locale's short format after conversion to local time;
// the time of day is dropped.
QString shortDate(const QDateTime &time)
{
    return QLocale().toString(time.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace

CertificateDialog::CertificateDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Certificate Information"));

    // Names come from the certificate: shown as plain text, never as markup.
    website_ = new QLabel(this);
    website_->setObjectName(QStringLiteral("website"));
    website_->setTextFormat(Qt::PlainText);
    website_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verified_ = new QLabel(this);
    verified_->setObjectName(QStringLiteral("verified"));
    verified_->setTextFormat(Qt::PlainText);
    verified_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    validLabel_ = new QLabel(this);
    validLabel_->setObjectName(QStringLiteral("validLabel"));
    // Rich text is needed for the bold tags of the validity line. Its only inserted values are
    // dates formatted by QLocale, never names from the certificate.
    validLabel_->setTextFormat(Qt::RichText);

    auto *form = new QFormLayout;
    form->addRow(tr("Issued to:"), website_);
    form->addRow(tr("Issued by:"), verified_);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(validLabel_);
    layout->addWidget(buttons);
}

void CertificateDialog::setCertificate(const QSslCertificate &certificate)
{
    website_->setText(commonNames(certificate.subjectInfo(QSslCertificate::CommonName)));
    verified_->setText(commonNames(certificate.issuerInfo(QSslCertificate::CommonName)));
    validLabel_->setText(
        tr("Valid from <b>%1</b> to <b>%2</b>")
            .arg(shortDate(certificate.effectiveDate()), shortDate(certificate.expiryDate())));
}
