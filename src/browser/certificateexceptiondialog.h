#pragma once

#include <QDialog>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

class QAbstractButton;

// Asks the user whether to trust a certificate that the browser refused for the
// account's own server (a private server often runs with a certificate of its
// own): shows the address, the subject, the issuer, the validity and the SHA-256
// fingerprint, with Accept and Reject. Never blocks: the dialog is opened
// window-modal and the answer arrives through the callback.
class CertificateExceptionDialog : public QDialog
{
    Q_OBJECT

public:
    using Answer = std::function<void(bool accepted)>;

    // The answer is given exactly once: true for Accept, false for Reject, for
    // closing the dialog and for a dialog destroyed unanswered.
    CertificateExceptionDialog(const QSslCertificate &certificate, const QUrl &url, Answer answer,
                               QWidget *parent = nullptr);
    ~CertificateExceptionDialog() override;

    // Opens a dialog that deletes itself once answered; returns it.
    static CertificateExceptionDialog *ask(QWidget *parent, const QSslCertificate &certificate,
                                           const QUrl &url, Answer answer);

    // "AB:CD:..." upper-case hex of the certificate's SHA-256 digest.
    static QString fingerprint(const QSslCertificate &certificate);

    QAbstractButton *acceptButton() const { return accept_; }
    QAbstractButton *rejectButton() const { return reject_; }

private:
    void giveAnswer(bool accepted);

    Answer answer_;
    QAbstractButton *accept_ = nullptr;
    QAbstractButton *reject_ = nullptr;
};
