/*
 * Hashes a file with MD5, after an optional salt, by streaming it in fixed-size chunks so a large
 * file is never held whole in memory.
 */
#include "platform/md5helper.h"

#include <QCryptographicHash>
#include <QFile>

QString MD5Helper::fileHash(const QString &path, const char *salt, int saltLength)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (salt && saltLength > 0)
        md5.addData(salt, saltLength);
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        // A read error part way through gives an empty result, not a hash of part of the file.
        if (got < 0)
            return QString();
        if (got == 0)
            break;
        md5.addData(chunk.constData(), int(got));
    }
    return QString::fromLatin1(md5.result().toHex());
}
