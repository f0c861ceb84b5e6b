/*
 * Makes a new P-256 key and a self-signed X.509 v3 server certificate for it with OpenSSL, valid
 * for one year, and gives the certificate out as PEM text or as a file. generate must succeed
 * first; until then certificatePem returns nothing and writeCertificatePem fails. If any step of
 * generate fails, it frees what it has built and leaves both pointers null. The object owns the
 * key and the certificate and frees them in its destructor.
 */
#include "selfsignedcertificate.h"

#include <QLoggingCategory>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

Q_LOGGING_CATEGORY(lcSelfSignedCertificate, "SelfSignedCertificate", QtWarningMsg)

namespace {

// Takes the oldest error OpenSSL has queued on this thread. With an empty queue the message says
// "unknown error" instead of leaving the text blank.
QString opensslError(const char *step)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    return QStringLiteral("cannot make the TLS certificate (%1): %2")
        .arg(QLatin1String(step),
             code != 0 ? QString::fromLatin1(text) : QStringLiteral("unknown error"));
}

bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // The local extension is freed on both paths; when adding succeeds, the certificate holds its
    // own copy.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

} // namespace

SelfSignedCertificate::~SelfSignedCertificate()
{
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

bool SelfSignedCertificate::generate(QString *error)
{
    // Frees whatever has been built so far and nulls both pointers, so the destructor does not
    // free them a second time.
    const auto fail = [&](const char *step) {
        if (error)
            *error = opensslError(step);
        X509_free(certificate_);
        EVP_PKEY_free(key_);
        certificate_ = nullptr;
        key_ = nullptr;
        return false;
    };

    // P-256 keys are made in a moment and every TLS client of interest accepts them.
    key_ = EVP_EC_gen("P-256");
    if (!key_)
        return fail("key");

    certificate_ = X509_new();
    if (!certificate_)
        return fail("certificate");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof(serial)) != 1)
        return fail("serial number");
    // Clearing the top bit keeps the 128-bit big-endian value below 2^127, so its ASN.1 INTEGER
    // encoding is never read as negative.
    serial[0] &= 0x7f; // a positive number
    BIGNUM *serialNumber = BN_bin2bn(serial, sizeof(serial), nullptr);
    const bool serialSet =
        serialNumber && BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(certificate_));
    BN_free(serialNumber);
    // Version value 2 stands for X.509 v3, which the extensions added below need.
    if (!serialSet || X509_set_version(certificate_, 2) != 1)
        return fail("serial number");

    // notBefore is set to now and notAfter to now plus 31,536,000 seconds (365 days).
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate_), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate_), 365L * 24 * 60 * 60))
        return fail("validity");

    X509_NAME *name = X509_get_subject_name(certificate_);
    // The subject name is also set as the issuer name, which marks the certificate as self-issued.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("corvane-devserver"), -1,
                                   -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(certificate_, name) != 1)
        return fail("name");

    if (X509_set_pubkey(certificate_, key_) != 1)
        return fail("public key");
    if (!addExtension(certificate_, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(certificate_, NID_ext_key_usage, "serverAuth") ||
        !addExtension(certificate_, NID_subject_key_identifier, "hash") ||
        !addExtension(certificate_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))
        return fail("extensions");
    // Signs with the certificate's own private key over SHA-256. X509_sign returns the signature
    // size, or zero when it fails.
    if (X509_sign(certificate_, key_, EVP_sha256()) == 0)
        return fail("signature");

    qCDebug(lcSelfSignedCertificate) << "SelfSignedCertificate::generate done";
    return true;
}

QByteArray SelfSignedCertificate::certificatePem() const
{
    // Writes into a memory BIO and copies the bytes out. The result is empty when there is no
    // certificate or writing fails.
    if (!certificate_)
        return QByteArray();
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return QByteArray();
    QByteArray pem;
    if (PEM_write_bio_X509(bio, certificate_) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The bytes must be copied before BIO_free, which frees the memory that data points into.
        pem = QByteArray(data, int(size));
    }
    BIO_free(bio);
    return pem;
}

bool SelfSignedCertificate::writeCertificatePem(const QString &path, QString *error) const
{
    // Written whole under its final name at once, so a test that sees the file
    // never reads half a certificate.
    QSaveFile file(path);
    const QByteArray pem = certificatePem();
    // An empty PEM counts as a failure, so calling this before generate creates no file. Without
    // commit, QSaveFile discards its temporary file.
    if (pem.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write certificate file %1: %2")
                         .arg(path, file.errorString());
        return false;
    }
    return true;
}
