#pragma once

#include "platform/securebytes.h"

#include <QByteArray>
#include <QString>

// Protects data for the current user, the way the agent's encrypted files need
// it: protect() seals bytes under the user's master key with the caller's
// entropy bound in as associated data; only unprotect() with the same key and
// the same entropy gives them back, and any change to the blob is detected.
//
// Blob layout: 24-byte nonce, then the XChaCha20-Poly1305 (IETF) ciphertext with
// its 16-byte tag. The 256-bit master key is made once per user and held in
// guarded memory. Safe to call from any thread.
//
// Where the key comes from is the key source. By default it is keyFilePath()
// (mode 0600, in the agent's data directory), loaded on first use and made when
// missing. The agent hands the choice to ProtectedDataKeyring, which keeps the
// key in the desktop's keyring when there is one: until it has decided, no key
// is available (and none is made); then it supplies the keyring's key or falls
// back to the key file.
//
// A key file that exists but cannot be read is left alone and every call fails
// (retried on the next call), so a passing problem such as a permission change
// never costs the user the secrets stored under that key. A key file that reads
// but is malformed can never decrypt anything again: it is kept beside under
// another name and a new key is made.
class ProtectedData
{
public:
    static constexpr int NonceSize = 24;
    static constexpr int TagSize = 16;
    static constexpr int KeySize = 32;

    enum class KeyFileState
    {
        Loaded,
        Missing,
        Unreadable, // exists, but cannot be read now (left alone)
        Malformed   // reads, but holds no key
    };

    // Fails only when no key is available. An empty plain text is valid.
    static bool protect(const QByteArray &plain, const QByteArray &entropy, QByteArray *blob);

    // Fails for a blob made under another key or with other entropy, a changed or
    // truncated blob, and when no key is available; *plain is then left empty.
    static bool unprotect(const QByteArray &blob, const QByteArray &entropy, QByteArray *plain);

    // Whether the master key is loaded or could be loaded (or made) now. Callers
    // use it to tell "this file is not ours or is damaged" from "the key is
    // unavailable", which must not be treated as damage.
    static bool isAvailable();

    // The key file in use: "protecteddata.key" in the data directory by default.
    static QString keyFilePath();

    // Key sources. No key until one is supplied; nothing is made meanwhile.
    static void waitForKey();
    // The key file, loaded or made on first use (the default).
    static void useKeyFile();
    // This key, from elsewhere; false (and no key) when it has the wrong size.
    static bool useKey(const SecureBytes &key);

    // The key file's key, without using or making it.
    static KeyFileState readKeyFile(SecureBytes *key);
    // A new random key.
    static SecureBytes makeKey();
    // Overwrites and removes the key file; true when it is gone.
    static bool removeKeyFile();

    // Uses another key file from now on (empty: the default), forgets the key in
    // memory and returns to the key file as source. Tests use it to play a
    // second user.
    static void setKeyFilePathForTesting(const QString &path);
};
