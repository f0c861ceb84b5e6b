#include "securebytes.h"

#include <QSharedData>

#include <sodium.h>

#include <cstring>

class SecureBytes::Data : public QSharedData
{
public:
    explicit Data(int size) : bytes(new char[size_t(size) + 1]), size(size) { bytes[size] = '\0'; }
    ~Data()
    {
        sodium_memzero(bytes, size_t(size) + 1);
        delete[] bytes;
    }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;

    char *const bytes;
    const int size;
};

SecureBytes::SecureBytes() = default;

SecureBytes::SecureBytes(const char *data, int size)
{
    if (!data || size <= 0)
        return;
    d_ = new Data(size);
    std::memcpy(d_->bytes, data, size_t(size));
}

SecureBytes::~SecureBytes() = default;
SecureBytes::SecureBytes(const SecureBytes &other) = default;
SecureBytes &SecureBytes::operator=(const SecureBytes &other) = default;
SecureBytes::SecureBytes(SecureBytes &&other) noexcept = default;
SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept = default;

SecureBytes SecureBytes::fromLatin1(const QString &text)
{
    SecureBytes result;
    const int size = text.size();
    if (size == 0)
        return result;
    result.d_ = new Data(size);
    const QChar *chars = text.constData();
    for (int i = 0; i < size; ++i) {
        const ushort unicode = chars[i].unicode();
        result.d_->bytes[i] = unicode > 0xff ? '?' : char(unicode);
    }
    return result;
}

const char *SecureBytes::constData() const
{
    return d_ ? d_->bytes : "";
}

int SecureBytes::size() const
{
    return d_ ? d_->size : 0;
}

bool SecureBytes::isEmpty() const
{
    return size() == 0;
}

QString SecureBytes::toLatin1String() const
{
    return QString::fromLatin1(constData(), size());
}

bool SecureBytes::operator==(const SecureBytes &other) const
{
    if (size() != other.size())
        return false;
    if (d_ == other.d_ || size() == 0)
        return true;
    return sodium_memcmp(d_->bytes, other.d_->bytes, size_t(size())) == 0;
}

void SecureBytes::wipe(QString &text)
{
    // data() detaches first when the buffer is shared or not owned by the string.
    if (!text.isEmpty())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
}

void SecureBytes::wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
}
