#pragma once

#include <QDialog>

class QLabel;
class QSslCertificate;

// Shows to whom the certificate of a page was issued, by whom and for how long.
// One per browser window, reused for every display.
class CertificateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CertificateDialog(QWidget *parent = nullptr);

    void setCertificate(const QSslCertificate &certificate);

private:
    QLabel *website_ = nullptr;
    QLabel *verified_ = nullptr;
    QLabel *validLabel_ = nullptr;
};
