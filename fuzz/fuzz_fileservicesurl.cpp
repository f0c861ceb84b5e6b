// Feeds request paths under "/tqFileServices/" to the file-services grammar:
// the handler patterns choose a handler, splitPath() takes the directory and the
// names apart, and the root resolves them. A chosen handler names a known root;
// splitting gives back exactly the decoded text; every resolved path lies inside
// the root or is refused.
#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequesthandler.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fuzzroot.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<FSRequestHandler>> &handlers()
{
    static std::vector<std::unique_ptr<FSRequestHandler>> list =
        FSRequestHandlerList::makeHandlers();
    return list;
}

const QUrl &server()
{
    static const QUrl url(QStringLiteral("http://127.0.0.1:8080/corvane/"));
    return url;
}

void checkSplit(const QString &text)
{
    const QString decoded = FSFileUtilities::decodePathText(text);
    QStringList kept;
    const QString keptDir = FSFileUtilities::splitPathKeepEmpty(text, &kept);
    const QString rebuilt =
        (decoded.contains(QLatin1Char('/')) ? keptDir + QLatin1Char('/') : QString()) +
        kept.join(QLatin1Char('|'));
    if (rebuilt != decoded)
        std::abort();
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(text, &names);
    if (dir != keptDir)
        std::abort();
    for (const QString &name : qAsConst(names)) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('|')))
            std::abort();
    }
    QStringList nonEmpty = kept;
    nonEmpty.removeAll(QString());
    if (nonEmpty != names)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(FuzzRoot::tree().root, QStringLiteral("TR"), QStringLiteral("Test Root"),
                      true),
        FSLocalDevice(FuzzRoot::tree().root + QStringLiteral("/a"), QStringLiteral("RO"),
                      QStringLiteral("Read Only"), false)});
    FSLocalDeviceManager::instance()->refresh();
    handlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes as the rest of a request path, the way the engine hands it over.
    const QByteArray tail(reinterpret_cast<const char *>(data), int(size));
    const QUrl url = server().resolved(QUrl::fromEncoded("tqFileServices/" + tail));
    FSLocalDeviceManager *devices = FSLocalDeviceManager::instance();
    QRegExp match;
    FSRequestHandler *handler =
        FSRequestHandlerList::firstMatch(handlers(), server(), url, devices, &match);
    checkSplit(QString::fromUtf8(tail));
    if (!handler)
        return 0;

    const QString id = match.cap(1);
    if (id.isEmpty())
        return 0;
    const FSLocalDeviceManager::Device device = devices->device(id);
    if (!device)
        std::abort(); // a pattern took an identifier that names no root
    const QString rest = match.cap(2);
    checkSplit(rest);
    QStringList names;
    const QString dir = FSFileUtilities::splitPathKeepEmpty(rest, &names);
    FuzzRoot::checkInside(*device, device->absolutePath(dir));
    FuzzRoot::checkInside(*device, device->absolutePath(FSFileUtilities::decodePathText(rest)));
    for (const QString &name : qAsConst(names))
        FuzzRoot::checkInside(*device, device->filePath(dir, name, true));
    return 0;
}
