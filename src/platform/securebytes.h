#pragma once

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QString>

// A secret (password, credential) held as bytes. Copies share one buffer through
// a reference count; when the last copy goes away every byte is overwritten with
// zero before the memory is freed. The bytes are always followed by a NUL byte,
// so constData() can be handed to C interfaces that expect a terminated string.
// The value never changes after construction, so sharing across threads is safe.
class SecureBytes
{
public:
    SecureBytes();
    SecureBytes(const char *data, int size);
    ~SecureBytes();
    SecureBytes(const SecureBytes &other);
    SecureBytes &operator=(const SecureBytes &other);
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;

    // The UTF-8 bytes of the text, built without an intermediate copy (a lone
    // surrogate becomes U+FFFD). The caller still wipes its own text.
    static SecureBytes fromUtf8(const QString &text);

    // Never null; points to size() bytes followed by a NUL byte.
    const char *constData() const;
    int size() const;
    bool isEmpty() const;

    // The bytes as text, for the moment a secret has to become text: read as
    // UTF-8, or as Latin-1 when they are not valid UTF-8. Wipe the result with
    // wipe() when done with it.
    QString toUtf8String() const;
    // Every byte as the character of that code (Latin-1), whatever the bytes are.
    QString toLatin1String() const;

    // These bytes when they are valid UTF-8; otherwise the bytes read as Latin-1
    // and written as UTF-8. Values stored as Latin-1 bytes read back this way.
    SecureBytes toValidUtf8() const;
    bool isValidUtf8() const;

    // Compares in time that depends only on the sizes.
    bool operator==(const SecureBytes &other) const;
    bool operator!=(const SecureBytes &other) const { return !(*this == other); }

    void swap(SecureBytes &other) noexcept { d_.swap(other.d_); }

    // Overwrite every character of a string or byte array that carried a secret
    // with NUL; its length stays. When the buffer is still shared with other
    // copies, this object first gets a buffer of its own, which is overwritten;
    // the other copies keep the secret, and their holders wipe them.
    static void wipe(QString &text);
    static void wipe(QByteArray &bytes);

private:
    class Data;
    QExplicitlySharedDataPointer<Data> d_;
};

Q_DECLARE_SHARED(SecureBytes)
Q_DECLARE_METATYPE(SecureBytes)
