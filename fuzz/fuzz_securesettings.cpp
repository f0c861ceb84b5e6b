// Feeds arbitrary bytes to the store loader as a decrypted store stream (what
// the store file holds inside its protection). A stream that loads must survive
// being written and read again unchanged; nothing may crash or ask for more
// memory than the input can justify.

#include "accounts/securesettings.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

QCoreApplication *application = nullptr;

struct Snapshot
{
    QStringList keys;
    QStringList values;
    QList<QByteArray> secureValues;
};

Snapshot snapshot(const SecureSettings &store)
{
    Snapshot result;
    result.keys = store.keys();
    for (const QString &key : result.keys) {
        QString value;
        store.value(key, value);
        result.values.append(value);
        SecureBytes bytes;
        store.secureValue(key, bytes);
        if (bytes.constData()[bytes.size()] != '\0')
            std::abort();
        result.secureValues.append(QByteArray(bytes.constData(), bytes.size()));
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SecureSettings store(QStringLiteral("fuzz"));
    static SecureSettings copy(QStringLiteral("fuzz-copy"));
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    if (!store.readFrom(input)) {
        if (!store.keys().isEmpty())
            std::abort();
        return 0;
    }
    const Snapshot loaded = snapshot(store);

    // What was loaded is written in the usual form, reads back the same, and
    // writing it again gives the same stream.
    QByteArray written;
    store.writeTo(&written);
    if (!copy.readFrom(written))
        std::abort();
    const Snapshot again = snapshot(copy);
    if (again.keys != loaded.keys || again.values != loaded.values ||
        again.secureValues != loaded.secureValues)
        std::abort();
    QByteArray rewritten;
    copy.writeTo(&rewritten);
    if (rewritten != written)
        std::abort();
    return 0;
}
