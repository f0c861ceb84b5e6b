#pragma once

#include <QString>

// The hash that goes with an uploaded crash report: MD5 of a salt followed by the
// whole file, read in chunks of at most 1,000,000 bytes.
class MD5Helper
{
public:
    static const int ChunkSize = 1000000;

    // Lower-case hexadecimal MD5 (32 characters) of salt (saltLength bytes, none
    // when 0) and the file's bytes; empty when the file cannot be opened or read.
    static QString fileHash(const QString &path, const char *salt, int saltLength);
};
