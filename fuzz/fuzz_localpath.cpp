// Feeds page-chosen relative paths and entry names to a local root in a
// temporary folder: every path the root hands out lies inside it (by its text
// and by where its links lead), or the root refuses.
//
// Input: the relative directory, then optionally a newline and an entry name;
// a leading byte 0x01 asks for the directory itself through an empty name.
#include "fuzzroot.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    FuzzRoot::tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FSLocalDevice device(FuzzRoot::tree().root, QStringLiteral("TR"),
                                      QStringLiteral("Test Root"), true);
    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    bool allowDirItself = false;
    if (input.startsWith('\x01')) {
        allowDirItself = true;
        input.remove(0, 1);
    }
    const int newline = input.indexOf('\n');
    const QString relative = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QString name = newline < 0 ? QString() : QString::fromUtf8(input.mid(newline + 1));

    FuzzRoot::checkInside(device, device.absolutePath(relative));
    const QString file = device.filePath(relative, name, allowDirItself);
    FuzzRoot::checkInside(device, file);
    // A named entry is that very entry of the directory.
    if (!file.isEmpty() && !name.isEmpty() && !file.endsWith(QLatin1Char('/') + name))
        std::abort();
    if (!file.isEmpty() && !name.isEmpty() && !FSLocalDevice::isValidName(name))
        std::abort();
    return 0;
}
