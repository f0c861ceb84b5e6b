/*
 * Holds a secret in one reference-counted buffer that is zeroed with sodium_memzero when the last
 * copy releases it. The buffer always has one NUL byte past the data. fromUtf8 and toValidUtf8
 * make two passes, one to size the buffer and one to fill it, so the encoded bytes are written
 * only into memory that gets wiped. validUtf8 decides whether the bytes are read back as UTF-8 or
 * as Latin-1. Equality uses sodium_memcmp.
 */
#include "securebytes.h"

#include <QSharedData>

#include <sodium.h>

#include <cstring>

// Allocates size + 1 bytes so that the terminator constData() promises is part of the wiped
// buffer. Copying is deleted, so a buffer is shared only through the pointer's reference count.
class SecureBytes::Data : public QSharedData
{
public:
    explicit Data(int size) : bytes(new char[size_t(size) + 1]), size(size) { bytes[size] = '\0'; }
    ~Data()
    {
        // Zeroes the terminator as well, matching the size + 1 allocation.
        sodium_memzero(bytes, size_t(size) + 1);
        delete[] bytes;
    }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;

    char *const bytes;
    const int size;
};

namespace {

// The code point at *index, moving *index past it; a surrogate without its
// partner gives U+FFFD.
uint nextCodePoint(const QChar *chars, int size, int *index)
{
    // A high surrogate followed by a low one combines into one code point and moves the index by
    // two. For example, D83D DE00 gives 0x1F600.
    const ushort unit = chars[*index].unicode();
    ++*index;
    if (QChar::isHighSurrogate(unit) && *index < size &&
        QChar::isLowSurrogate(chars[*index].unicode())) {
        const ushort low = chars[*index].unicode();
        ++*index;
        return QChar::surrogateToUcs4(unit, low);
    }
    if (QChar::isSurrogate(unit))
        return 0xfffd;
    return unit;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool validUtf8(const char *data, int size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    for (int i = 0; i < size;) {
        const uchar lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        uint code = 0;
        uint minimum = 0;
        // Leads C0 and C1 could only start overlong two-byte forms, F5 to FF would lead past
        // U+10FFFF, and 80 to BF are stray continuations; all of these fall to the final else.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
            minimum = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
            minimum = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            const uchar next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // For example, E0 80 80 decodes to 0, which is below 0x800 and so overlong. ED A0 80
        // decodes to 0xD800, a surrogate. Both are rejected.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

} // namespace

SecureBytes::SecureBytes() = default;

SecureBytes::SecureBytes(const char *data, int size)
{
    // A null pointer or a size of zero or less leaves d_ null, an empty value.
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

SecureBytes SecureBytes::fromUtf8(const QString &text)
{
    SecureBytes result;
    const int size = text.size();
    if (size == 0)
        return result;
    const QChar *chars = text.constData();
    // Two passes over the text, one to size the buffer and one to fill it, so
    // the bytes are written once, into memory that is wiped when released.
    int total = 0;
    for (int i = 0; i < size;) {
        const uint code = nextCodePoint(chars, size, &i);
        // For example, "é€" sizes to 2 + 3 = 5. A lone surrogate counts 3 bytes for U+FFFD, the
        // same code point the second pass encodes, so the two passes agree.
        total += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    result.d_ = new Data(total);
    char *out = result.d_->bytes;
    for (int i = 0; i < size;) {
        const uint code = nextCodePoint(chars, size, &i);
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xc0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = char(0xe0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        } else {
            *out++ = char(0xf0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3f));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        }
    }
    return result;
}

const char *SecureBytes::constData() const
{
    // Empty values have no buffer; the literal still gives a NUL-terminated pointer.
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

QString SecureBytes::toUtf8String() const
{
    // Latin-1 maps every byte to one character, so invalid bytes still read back losslessly.
    if (isValidUtf8())
        return QString::fromUtf8(constData(), size());
    return toLatin1String();
}

QString SecureBytes::toLatin1String() const
{
    return QString::fromLatin1(constData(), size());
}

bool SecureBytes::isValidUtf8() const
{
    return validUtf8(constData(), size());
}

SecureBytes SecureBytes::toValidUtf8() const
{
    if (isValidUtf8())
        return *this;
    const auto *bytes = reinterpret_cast<const uchar *>(constData());
    int total = 0;
    // Each byte from 0x80 up is a Latin-1 code point below 0x800, so it takes two UTF-8 bytes. For
    // example, 0xE9 becomes C3 A9.
    for (int i = 0; i < size(); ++i)
        total += bytes[i] < 0x80 ? 1 : 2;
    SecureBytes result;
    result.d_ = new Data(total);
    char *out = result.d_->bytes;
    for (int i = 0; i < size(); ++i) {
        if (bytes[i] < 0x80) {
            *out++ = char(bytes[i]);
        } else {
            *out++ = char(0xc0 | (bytes[i] >> 6));
            *out++ = char(0x80 | (bytes[i] & 0x3f));
        }
    }
    return result;
}

bool SecureBytes::operator==(const SecureBytes &other) const
{
    if (size() != other.size())
        return false;
    // Returns before any dereference, since d_ is null for an empty value.
    if (d_ == other.d_ || size() == 0)
        return true;
    // Sizes are already equal here, so the comparison time depends only on that size.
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
