/*
 * Builds a gzip file from zlib output. The 2-byte zlib header and the 4-byte Adler-32 trailer are
 * cut off, a fixed gzip header goes in front, and the CRC-32 and the input length go at the end.
 * write() stores the result through QSaveFile.
 */
#include "platform/gzipfile.h"

#include <QSaveFile>

#include <zlib.h>

namespace {

void appendLittleEndian32(QByteArray *out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out->append(char((value >> (8 * i)) & 0xff));
}

} // namespace

QByteArray GzipFile::compress(const QByteArray &data)
{
    // The zlib stream of compress2() is the raw deflate stream between a 2-byte
    // header and a 4-byte Adler-32 checksum.
    uLongf bound = compressBound(uLong(data.size()));
    // bound goes in as the buffer's capacity, and compress2() sets it to the stream's real length.
    QByteArray zlibStream(int(bound), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(zlibStream.data()), &bound,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                  9) != Z_OK ||
        bound < 6)
        return QByteArray();

    // A stream shorter than 6 bytes could not give up its header and trailer.
    static const char header[] = {'\x1f', '\x8b', '\x08', '\x00', '\x00',
                                  '\x00', '\x00', '\x00', '\x02', '\xff'};
    QByteArray out(header, sizeof header);
    // For example, a 40-byte zlib stream gives 10 + 34 + 8 = 52 bytes.
    out.reserve(int(sizeof header + bound - 6 + 8));
    out.append(zlibStream.constData() + 2, int(bound) - 6);
    const uLong checksum = crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    appendLittleEndian32(&out, quint32(checksum));
    // The gzip length field holds the size modulo 2^32, which the quint32 cast gives.
    appendLittleEndian32(&out, quint32(data.size()));
    return out;
}

bool GzipFile::write(const QString &path, const QByteArray &data)
{
    const QByteArray gzip = compress(data);
    if (gzip.isEmpty())
        return false;
    QSaveFile file(path);
    // commit() replaces path only after every byte is written; on any failure an existing file
    // stays as it was.
    return file.open(QIODevice::WriteOnly) && file.write(gzip) == gzip.size() && file.commit();
}
