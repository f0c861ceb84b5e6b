#pragma once

#include <QByteArray>
#include <QString>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// A key pair and a certificate for it, signed by itself, made fresh at start for
// TLS on loopback: CN 127.0.0.1, subjectAltName IP:127.0.0.1 and DNS:localhost,
// valid from now for one year. Tests trust exactly this certificate through its
// PEM text.
class SelfSignedCertificate
{
public:
    SelfSignedCertificate() = default;
    ~SelfSignedCertificate();
    SelfSignedCertificate(const SelfSignedCertificate &) = delete;
    SelfSignedCertificate &operator=(const SelfSignedCertificate &) = delete;

    // False with a one-line error when OpenSSL fails.
    bool generate(QString *error);

    // Still owned by this object; the TLS server takes its own references.
    X509 *certificate() const { return certificate_; }
    EVP_PKEY *privateKey() const { return key_; }

    QByteArray certificatePem() const;
    bool writeCertificatePem(const QString &path, QString *error) const;

private:
    X509 *certificate_ = nullptr;
    EVP_PKEY *key_ = nullptr;
};
