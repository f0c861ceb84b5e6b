#include "memoryprotection.h"

#include <QLoggingCategory>

#include <sodium.h>

Q_LOGGING_CATEGORY(lcMemoryProtection, "MemoryProtection", QtWarningMsg)

namespace {

static_assert(sizeof(MemoryProtection::Nonce) == crypto_stream_xchacha20_NONCEBYTES, "nonce");

// The process key, made on first use in read-only guarded memory. It lives as
// long as the process, so protected buffers can be read at any point of
// teardown. A function-local static makes the first use thread-safe.
const unsigned char *processKey()
{
    static const unsigned char *key = []() -> const unsigned char * {
        if (sodium_init() < 0) {
            qCWarning(lcMemoryProtection) << "libsodium could not be initialised";
            return nullptr;
        }
        auto *k = static_cast<unsigned char *>(sodium_malloc(crypto_stream_xchacha20_KEYBYTES));
        if (!k) {
            qCWarning(lcMemoryProtection) << "No guarded memory for the process key";
            return nullptr;
        }
        crypto_stream_xchacha20_keygen(k);
        sodium_mprotect_readonly(k);
        return k;
    }();
    return key;
}

bool validSize(int size)
{
    return size > 0 && size % MemoryProtection::BlockSize == 0;
}

} // namespace

bool MemoryProtection::protect(char *data, int size, Nonce *nonce)
{
    if (!data || !nonce || !validSize(size))
        return false;
    const unsigned char *key = processKey();
    if (!key)
        return false;
    randombytes_buf(nonce->data(), nonce->size());
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    return crypto_stream_xchacha20_xor(bytes, bytes, size_t(size), nonce->data(), key) == 0;
}

bool MemoryProtection::unprotect(char *data, int size, const Nonce &nonce)
{
    if (!data || !validSize(size))
        return false;
    const unsigned char *key = processKey();
    if (!key)
        return false;
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    return crypto_stream_xchacha20_xor(bytes, bytes, size_t(size), nonce.data(), key) == 0;
}
