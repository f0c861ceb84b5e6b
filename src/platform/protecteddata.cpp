/*
 * Holds one master key per process and uses it to seal and open blobs with XChaCha20-Poly1305,
 * binding the caller's entropy in as associated data. A single KeyHolder, reached through holder()
 * and guarded by its mutex, records where the key comes from and keeps the key in guarded memory
 * that is readable only for the length of one cipher call. With the key file as source, the first
 * call that needs the key reads the file, checks its magic and checksum and adopts the key, or
 * writes a new file when the old one is missing or damaged. The functions that change the source
 * forget the key in memory, so the next call follows the new source.
 */
#include "protecteddata.h"

#include "platform/apppaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <sodium.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcProtectedData, "ProtectedData", QtWarningMsg)

namespace {

const char keyFileName[] = "protecteddata.key";

// Key file: magic, key, and an unkeyed BLAKE2b check over both, so damage is
// recognised instead of silently giving a key that decrypts nothing.
const char keyFileMagic[] = "OXPK0001";
// A key file is exactly 8 + 32 + 16 = 56 bytes: magic, key, checksum; any other size is Malformed.
constexpr int magicSize = 8;
constexpr int keySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
static_assert(ProtectedData::KeySize == keySize, "key");
constexpr int checkSize = 16;
constexpr int keyFileSize = magicSize + keySize + checkSize;

static_assert(ProtectedData::NonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "nonce");
static_assert(ProtectedData::TagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES, "tag");

// Set on every key file written here, and restored on one found open to group or others.
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Unreadable covers failures that may pass (open refused, no guarded memory); Malformed covers a
// file whose contents can never give a key.
enum class LoadResult
{
    Loaded,
    Missing,
    Unreadable,
    Malformed
};

// File loads or makes the key file on demand; Waiting gives no key at all; Supplied uses only what
// useKey() adopted, so without it there is no key and no fall back to the file.
enum class Source
{
    File,
    Waiting,
    Supplied
};

// Process-wide key state. Every public function below locks mutex before touching it, and the
// helpers assume it is held.
class KeyHolder
{
public:
    ~KeyHolder() { forget(); }

    QMutex mutex;
    QString overridePath;
    Source source = Source::File;
    unsigned char *key = nullptr; // sodium_malloc'ed, no access while idle

    // An override path is used as it is; otherwise the file name is joined to
    // AppPaths::appDataPath() without adding a separator.
    QString path() const
    {
        return overridePath.isEmpty() ? AppPaths::appDataPath() + QLatin1String(keyFileName)
                                      : overridePath;
    }

    // With key null, the next ensureKey() reloads it, or fails when the source is not the file.
    void forget()
    {
        if (key) {
            sodium_free(key); // wipes
            key = nullptr;
        }
    }

    // Called with the mutex held. Loads the key file or makes one, when the
    // key file is the source.
    bool ensureKey()
    {
        // A key already held is used whatever the source, which is why every source change that
        // must take effect first calls forget().
        if (key)
            return true;
        // Waiting and Supplied never touch the file: without an adopted key they simply fail.
        if (source != Source::File)
            return false;
        if (sodium_init() < 0) {
            qCWarning(lcProtectedData) << "libsodium could not be initialised";
            return false;
        }
        const QString file = path();
        switch (load(file)) {
        case LoadResult::Loaded:
            return true;
        case LoadResult::Unreadable:
            qCWarning(lcProtectedData) << "Key file" << file
                                       << "exists but cannot be read; protected data is "
                                          "unavailable until it can be";
            return false;
        // The file is renamed, not deleted, before a new key replaces it; if the rename fails
        // nothing is written over it and the call fails.
        case LoadResult::Malformed: {
            // The UTC time to the millisecond gives each aside its own name unless two fall in the
            // same millisecond.
            const QString aside =
                file + QLatin1String(".damaged-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
            if (!QFile::rename(file, aside)) {
                qCWarning(lcProtectedData)
                    << "Key file" << file << "is damaged and cannot be moved aside";
                return false;
            }
            qCWarning(lcProtectedData)
                << "Key file" << file << "is damaged; kept as" << aside << "and a new key is made";
            return create(file);
        }
        case LoadResult::Missing:
            return create(file);
        }
        // Reached only for a value outside the enum.
        return false;
    }

    // The key in the file, into out (keySize bytes), without adopting it.
    LoadResult peek(const QString &file, unsigned char *out)
    {
        // Unreadable when libsodium cannot start, since read() needs its guarded memory.
        if (sodium_init() < 0)
            return LoadResult::Unreadable;
        return read(file, out);
    }

    // The old key is freed first, so when the allocation fails no key is held at all.
    bool adopt(const unsigned char *source)
    {
        forget();
        key = static_cast<unsigned char *>(sodium_malloc(keySize));
        if (!key)
            return false;
        std::memcpy(key, source, keySize);
        // No access at rest: protect() and unprotect() lift it to read-only only around their
        // cipher call.
        sodium_mprotect_noaccess(key);
        return true;
    }

private:
    // Unkeyed BLAKE2b over magic and key; it recognises damage but proves nothing about who wrote
    // the file.
    static void checksum(const unsigned char *magicAndKey, unsigned char *out)
    {
        crypto_generichash(out, checkSize, magicAndKey, magicSize + keySize, nullptr, 0);
    }

    LoadResult load(const QString &file)
    {
        // The key passes through a guarded scratch buffer that sodium_free() wipes on every path.
        unsigned char *found = static_cast<unsigned char *>(sodium_malloc(keySize));
        if (!found)
            return LoadResult::Unreadable;
        const LoadResult result = read(file, found);
        // A good file whose key cannot be adopted counts as Unreadable, so ensureKey() leaves the
        // file in place and the next call tries again.
        if (result == LoadResult::Loaded && !adopt(found)) {
            sodium_free(found);
            return LoadResult::Unreadable;
        }
        sodium_free(found);
        return result;
    }

    // Reads and checks the key file; the key goes to out.
    LoadResult read(const QString &file, unsigned char *out)
    {
        QFile in(file);
        // Checked before open() so a missing file is told apart from one that cannot be opened.
        if (!in.exists())
            return LoadResult::Missing;
        if (!in.open(QIODevice::ReadOnly))
            return LoadResult::Unreadable;
        if (in.size() != keyFileSize)
            return LoadResult::Malformed;
        unsigned char *buffer = static_cast<unsigned char *>(sodium_malloc(keyFileSize));
        if (!buffer)
            return LoadResult::Unreadable;
        const qint64 got = in.read(reinterpret_cast<char *>(buffer), keyFileSize);
        if (got != keyFileSize) {
            sodium_free(buffer);
            // A short read is Malformed, a read error Unreadable.
            return got < 0 ? LoadResult::Unreadable : LoadResult::Malformed;
        }
        unsigned char check[checkSize];
        checksum(buffer, check);
        // Both must match; sodium_memcmp() compares the checksum in constant time.
        const bool valid = std::memcmp(buffer, keyFileMagic, magicSize) == 0 &&
                           sodium_memcmp(check, buffer + magicSize + keySize, checkSize) == 0;
        if (valid) {
            std::memcpy(out, buffer + magicSize, keySize);
            sodium_free(buffer);
            // The key must stay private even if the file was copied in with
            // looser permissions.
            const QFileDevice::Permissions others =
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            // The key loads whether or not the permission change succeeds; its result is not
            // checked.
            if (in.permissions() & others) {
                qCWarning(lcProtectedData) << "Key file" << file << "was open to others";
                in.setPermissions(ownerOnly);
            }
            return LoadResult::Loaded;
        }
        sodium_free(buffer);
        return LoadResult::Malformed;
    }

    bool create(const QString &file)
    {
        // Built in guarded memory: magic, 32 random key bytes, then the checksum over both.
        unsigned char *buffer = static_cast<unsigned char *>(sodium_malloc(keyFileSize));
        if (!buffer)
            return false;
        std::memcpy(buffer, keyFileMagic, magicSize);
        randombytes_buf(buffer + magicSize, keySize);
        checksum(buffer, buffer + magicSize + keySize);

        // QSaveFile writes a temporary file and renames it over the target on commit(), so a
        // failed write leaves no half-written key file.
        QSaveFile out(file);
        // Owner-only before the key is written, so no copy of it is ever
        // readable by others, not even in the temporary file.
        const bool written =
            out.open(QIODevice::WriteOnly) && out.setPermissions(ownerOnly) &&
            out.write(reinterpret_cast<const char *>(buffer), keyFileSize) == keyFileSize &&
            out.commit();
        // Nothing is adopted when the file could not be written, so no data is sealed under a key
        // that would be gone at exit.
        if (!written) {
            qCWarning(lcProtectedData) << "Cannot write key file" << file << out.errorString();
            sodium_free(buffer);
            return false;
        }
        const bool adopted = adopt(buffer + magicSize);
        sodium_free(buffer);
        qCDebug(lcProtectedData) << "Made a new key in" << file;
        return adopted;
    }
};

// Function-local static: built on first use in a thread-safe way; at exit ~KeyHolder frees the
// key.
KeyHolder &holder()
{
    static KeyHolder instance;
    return instance;
}

// A view of the array's bytes for libsodium, valid only while the array lives unchanged.
const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

} // namespace

bool ProtectedData::protect(const QByteArray &plain, const QByteArray &entropy, QByteArray *blob)
{
    if (!blob)
        return false;
    KeyHolder &h = holder();
    // The key is ensured and used under the lock, so a concurrent source change cannot free it
    // mid-call.
    QMutexLocker lock(&h.mutex);
    if (!h.ensureKey())
        return false;

    // Nonce, then ciphertext with tag, built in place: a 10-byte plain text gives 24 + 10 + 16 =
    // 50 bytes.
    QByteArray out(NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    unsigned char *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, NonceSize);
    unsigned long long cipherSize = 0;
    // Back to no access right after the call, whatever its result.
    sodium_mprotect_readonly(h.key);
    const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NonceSize, &cipherSize, bytes(plain), size_t(plain.size()), bytes(entropy),
        size_t(entropy.size()), nullptr, nonce, h.key);
    sodium_mprotect_noaccess(h.key);
    // *blob is left untouched on failure.
    if (rc != 0)
        return false;
    *blob = out;
    return true;
}

bool ProtectedData::unprotect(const QByteArray &blob, const QByteArray &entropy, QByteArray *plain)
{
    if (!plain)
        return false;
    // Anything under 40 bytes (nonce plus tag) cannot be a blob.
    if (blob.size() < NonceSize + TagSize) {
        plain->clear();
        return false;
    }
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    if (!h.ensureKey()) {
        plain->clear();
        return false;
    }

    const unsigned char *nonce = bytes(blob);
    // A 50-byte blob gives 50 - 24 - 16 = 10 bytes of plain text.
    QByteArray out(blob.size() - NonceSize - TagSize, Qt::Uninitialized);
    unsigned long long plainSize = 0;
    sodium_mprotect_readonly(h.key);
    // The tag covers ciphertext and entropy, so another key, other entropy or any changed byte
    // makes this fail.
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char *>(out.data()), &plainSize, nullptr, nonce + NonceSize,
        size_t(blob.size() - NonceSize), bytes(entropy), size_t(entropy.size()), nonce, h.key);
    sodium_mprotect_noaccess(h.key);
    if (rc != 0) {
        // libsodium leaves nothing of the message in the output on failure.
        qCDebug(lcProtectedData) << "Blob of" << blob.size() << "bytes did not authenticate";
        plain->clear();
        return false;
    }
    *plain = out;
    return true;
}

// With the key file as source this loads, or makes, the file as a side effect.
bool ProtectedData::isAvailable()
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    return h.ensureKey();
}

QString ProtectedData::keyFilePath()
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    return h.path();
}

// Until useKey() or useKeyFile(), every call fails and ensureKey() makes no file.
void ProtectedData::waitForKey()
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    h.forget();
    h.source = Source::Waiting;
}

void ProtectedData::useKeyFile()
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    // A key already loaded from the file is kept; a supplied one is dropped and the file is read
    // on next use.
    if (h.source != Source::File)
        h.forget();
    h.source = Source::File;
}

bool ProtectedData::useKey(const SecureBytes &key)
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    // Forgotten and switched before the size check, so a wrong key leaves no key rather than the
    // previous one.
    h.forget();
    h.source = Source::Supplied;
    if (key.size() != keySize || sodium_init() < 0)
        return false;
    return h.adopt(reinterpret_cast<const unsigned char *>(key.constData()));
}

// Never adopts, makes or renames anything, so a damaged file stays where it is for the caller to
// decide.
ProtectedData::KeyFileState ProtectedData::readKeyFile(SecureBytes *key)
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    if (sodium_init() < 0)
        return KeyFileState::Unreadable;
    unsigned char *found = static_cast<unsigned char *>(sodium_malloc(keySize));
    if (!found)
        return KeyFileState::Unreadable;
    const LoadResult result = h.peek(h.path(), found);
    // *key is set only on Loaded; a null key just asks for the state.
    if (result == LoadResult::Loaded && key)
        *key = SecureBytes(reinterpret_cast<const char *>(found), keySize);
    sodium_free(found);
    switch (result) {
    case LoadResult::Loaded:
        return KeyFileState::Loaded;
    case LoadResult::Missing:
        return KeyFileState::Missing;
    case LoadResult::Unreadable:
        return KeyFileState::Unreadable;
    case LoadResult::Malformed:
        return KeyFileState::Malformed;
    }
    return KeyFileState::Unreadable;
}

// Touches no shared state, so it takes no lock.
SecureBytes ProtectedData::makeKey()
{
    if (sodium_init() < 0)
        return SecureBytes();
    unsigned char *fresh = static_cast<unsigned char *>(sodium_malloc(keySize));
    if (!fresh)
        return SecureBytes();
    randombytes_buf(fresh, keySize);
    SecureBytes key(reinterpret_cast<const char *>(fresh), keySize);
    sodium_free(fresh);
    return key;
}

bool ProtectedData::removeKeyFile()
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    const QString file = h.path();
    QFile out(file);
    // Nothing to remove counts as success.
    if (!out.exists())
        return true;
    // The key's bytes do not stay behind in the freed blocks of the disk.
    if (out.open(QIODevice::ReadWrite)) {
        out.write(QByteArray(int(out.size()), '\0'));
        out.flush();
        out.close();
    }
    // Removal is tried even when the overwrite could not open the file; a key already in memory
    // stays in use.
    return QFile::remove(file);
}

void ProtectedData::setKeyFilePathForTesting(const QString &path)
{
    KeyHolder &h = holder();
    QMutexLocker lock(&h.mutex);
    h.forget();
    // The next call reads, or makes, the file at path.
    h.overridePath = path;
    h.source = Source::File;
}
