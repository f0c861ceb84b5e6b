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

    // The Latin-1 bytes of the text (characters above U+00FF become '?'), built
    // without an intermediate copy. The caller still wipes its own text.
    static SecureBytes fromLatin1(const QString &text);

    // Never null; points to size() bytes followed by a NUL byte.
    const char *constData() const;
    int size() const;
    bool isEmpty() const;

    // The bytes as Latin-1 text, for the moment a secret has to become text; wipe
    // the result with wipe() when done with it.
    QString toLatin1String() const;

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
