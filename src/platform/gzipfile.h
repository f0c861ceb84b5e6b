#pragma once

#include <QByteArray>
#include <QString>

// Writes data as a gzip file (RFC 1952) in the one form crash reports use: a
// 10-byte header with no name and modification time 0, extra flags 2 (maximum
// compression) and operating system 255 (unknown), the raw deflate stream of a
// level-9 compression, then the CRC-32 and the length of data, little-endian.
class GzipFile
{
public:
    // The whole file's bytes for data; empty when compression fails.
    static QByteArray compress(const QByteArray &data);
    // compress(data) written atomically to path; false on any failure.
    static bool write(const QString &path, const QByteArray &data);
};
