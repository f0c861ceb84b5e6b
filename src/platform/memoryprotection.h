#pragma once

#include <array>

// Keeps secrets encrypted while they sit in memory: a buffer is encrypted in
// place under a key that exists only in this process (random, in guarded
// memory) and decrypted only for the moment it is used.
//
// Every protect() draws a fresh random nonce and returns it; the holder of the
// buffer keeps it and hands the same nonce to unprotect(). Because the nonce is
// new each time, no two encryptions (of two buffers, or of one buffer before
// and after a change) ever share keystream. Sizes are whole 16-byte blocks.
// Safe to call from any thread.
class MemoryProtection
{
public:
    static constexpr int BlockSize = 16;
    using Nonce = std::array<unsigned char, 24>;

    // Encrypts size bytes at data in place and stores the nonce used. Fails,
    // leaving the buffer untouched, when size is not a positive multiple of
    // BlockSize or no process key could be made.
    static bool protect(char *data, int size, Nonce *nonce);

    // Decrypts in place what protect() encrypted with that nonce.
    static bool unprotect(char *data, int size, const Nonce &nonce);
};
