/*
 * Keeps the set of local roots (the platform's drives and the standard user folders that exist) as
 * an immutable snapshot. refresh() rebuilds the snapshot and swaps it in under mutex_, and every
 * lookup reads it by copying the shared pointer. scanPlatform() supplies the roots unless tests
 * have installed their own through setRootsForTesting(). The two merge methods read one snapshot
 * and append its devices to the server's JSON list of roots or stores, numbering them after the
 * server's largest id.
 */
#include "fileservices/fslocaldevicemanager.h"

#include "fileservices/fsjson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <cmath>

Q_LOGGING_CATEGORY(lcFSLocalDeviceManager, "FSLocalDeviceManager", QtWarningMsg)

namespace {

// The identifier of a drive whose path yields none of its own ("/" has no letter).
const char RootDeviceId[] = "Root";

// Pairs a platform location with the fixed identifier its device gets. The position in
// StandardFolders also selects the display name in standardFolderName().
struct StandardFolder
{
    QStandardPaths::StandardLocation location;
    const char *id;
};

const StandardFolder StandardFolders[] = {
    {QStandardPaths::DocumentsLocation, "LocalDocuments"},
    {QStandardPaths::MusicLocation, "LocalMusic"},
    {QStandardPaths::PicturesLocation, "LocalPictures"},
    {QStandardPaths::MoviesLocation, "LocalMovies"},
    {QStandardPaths::DesktopLocation, "LocalDesktop"},
};
// Derived from the table, so the loops in standardFolderPaths() and scanPlatform() follow it. With
// the five entries above it is 5.
const int StandardFolderCount = int(sizeof(StandardFolders) / sizeof(StandardFolders[0]));

// Roots installed by tests. They are shared by every caller and guarded by testRootsMutex, since
// refresh() may run on any thread.
QMutex testRootsMutex;
std::optional<QList<FSLocalDevice>> testRoots;

// Resolving the five folders reads and parses the user's folder configuration each
// time, which would dominate a rescan that every listing pays for. The answer only
// changes with the home directory, the configuration directory or the
// configuration file, so it is kept until one of those changes.
QStringList standardFolderPaths()
{
    static QMutex mutex;
    static QString cachedKey;
    static QStringList cachedPaths;

    // Uses $XDG_CONFIG_HOME when it is set, else ~/.config under the home directory.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QString configDir = configHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                                   : QFile::decodeName(configHome);
    const QFileInfo userDirs(configDir + QStringLiteral("/user-dirs.dirs"));
    // The key joins the home path, the config directory, the file's size and modification time (or
    // "-" when the file is absent), and a mark for test mode, which redirects QStandardPaths. A
    // save to user-dirs.dirs that changes its time therefore changes the key and forces a fresh
    // lookup.
    const QString key =
        QDir::homePath() + QLatin1Char('\n') + configDir + QLatin1Char('\n') +
        (userDirs.exists() ? QString::number(userDirs.size()) + QLatin1Char(' ') +
                                 QString::number(userDirs.lastModified().toMSecsSinceEpoch())
                           : QStringLiteral("-")) +
        (QStandardPaths::isTestModeEnabled() ? QLatin1String(" test") : QLatin1String(""));

    // The key is built outside the lock. Only the comparison and the refill touch the cached pair.
    QMutexLocker locker(&mutex);
    if (key != cachedKey || cachedPaths.size() != StandardFolderCount) {
        cachedPaths.clear();
        for (const StandardFolder &folder : StandardFolders)
            cachedPaths.append(QStandardPaths::writableLocation(folder.location));
        cachedKey = key;
    }
    return cachedPaths;
}

// Indexes follow StandardFolders, 0 for Documents through 4 for Desktop. Every index from 4 upward
// falls to the Desktop name.
QString standardFolderName(int index)
{
    switch (index) {
    case 0:
        return FSLocalDeviceManager::tr("Local Documents");
    case 1:
        return FSLocalDeviceManager::tr("Local Music");
    case 2:
        return FSLocalDeviceManager::tr("Local Pictures");
    case 3:
        return FSLocalDeviceManager::tr("Local Movies");
    default:
        return FSLocalDeviceManager::tr("Local Desktop");
    }
}

// "id" values of the server's list: truncated toward zero; missing, non-numeric and
// non-finite ones count as 0. Kept within the range a JSON number holds exactly.
qint64 numericId(const QJsonValue &element)
{
    const QJsonValue id = element.toObject().value(FSLocalDevice::KeyId);
    if (!id.isDouble())
        return 0;
    const double value = std::trunc(id.toDouble());
    const double limit = 9007199254740000.0;
    if (!std::isfinite(value))
        return 0;
    // Clamping keeps the conversion to qint64 in range, e.g. 1e20 becomes the limit.
    return qint64(qBound(-limit, value, limit));
}

// Anything that is not a JSON array, whether unparsable text or an object, becomes an empty array,
// so a merge then lists only the local roots.
QJsonArray serverArray(const QByteArray &serverJson)
{
    const QJsonDocument document = QJsonDocument::fromJson(serverJson);
    return document.isArray() ? document.array() : QJsonArray();
}

} // namespace

// Starts with an empty snapshot, so lookups made before the first refresh() find no devices rather
// than a null snapshot.
FSLocalDeviceManager::FSLocalDeviceManager() : snapshot_(QSharedPointer<const Snapshot>::create())
{}

FSLocalDeviceManager *FSLocalDeviceManager::instance()
{
    // The language runs this initializer once, thread-safely. refresh() below runs on every call,
    // so each caller pays a rescan and each call emits deviceListChanged().
    static FSLocalDeviceManager *const manager = [] {
        auto *created = new FSLocalDeviceManager;
        // Whichever thread asks first, the registry belongs to the application's thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    manager->refresh();
    return manager;
}

void FSLocalDeviceManager::setRootsForTesting(const std::optional<QList<FSLocalDevice>> &roots)
{
    QMutexLocker locker(&testRootsMutex);
    testRoots = roots;
}

QList<FSLocalDevice> FSLocalDeviceManager::scanPlatform() const
{
    QList<FSLocalDevice> found;
    const QFileInfoList drives = QDir::drives();
    for (const QFileInfo &drive : drives) {
        const QString path = drive.absoluteFilePath();
        // The id is the path without ":/": "C:/" gives "C", while "/" keeps its slash and becomes
        // "Root". The label uses the id, e.g. "Local C:".
        QString id = path;
        id.remove(QStringLiteral(":/"));
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            id = QLatin1String(RootDeviceId);
        found.append(FSLocalDevice(path, id, tr("Local %1:").arg(id), drive.isWritable()));
    }
    const QStringList folders = standardFolderPaths();
    // Stops at the shorter of the table and the cached list.
    for (int i = 0; i < StandardFolderCount && i < folders.size(); ++i) {
        // A folder the user does not have cannot be listed or written; it is
        // offered once it exists.
        if (folders.at(i).isEmpty() || !QFileInfo(folders.at(i)).isDir())
            continue;
        found.append(FSLocalDevice(folders.at(i), QLatin1String(StandardFolders[i].id),
                                   standardFolderName(i), true));
    }
    return found;
}

void FSLocalDeviceManager::refresh()
{
    QList<FSLocalDevice> roots;
    bool useTestRoots = false;
    {
        // The test roots are copied under their lock, and the platform scan runs outside it.
        QMutexLocker locker(&testRootsMutex);
        useTestRoots = testRoots.has_value();
        if (useTestRoots)
            roots = *testRoots;
    }
    if (!useTestRoots)
        roots = scanPlatform();

    auto next = QSharedPointer<Snapshot>::create();
    // Each root is copied into its own const device. A later root with the same id replaces an
    // earlier one in the map.
    for (const FSLocalDevice &root : qAsConst(roots))
        next->devices.insert(root.id(), Device(new FSLocalDevice(root)));
    QStringList all;
    QStringList writable;
    // QMap iterates in key order, so both lists come out sorted: ids "C", "LocalDocuments" and
    // "Root" give "C|LocalDocuments|Root".
    for (const Device &device : qAsConst(next->devices)) {
        all.append(device->id());
        if (device->isWritable())
            writable.append(device->id());
    }
    next->allDevices = all.join(QLatin1Char('|'));
    next->writableDevices = writable.join(QLatin1Char('|'));

    {
        // Only the pointer swap is locked. Holders of the old snapshot keep it alive and
        // unchanged.
        QMutexLocker locker(&mutex_);
        snapshot_ = next;
    }
    emit deviceListChanged();
}

QSharedPointer<const FSLocalDeviceManager::Snapshot> FSLocalDeviceManager::snapshot() const
{
    QMutexLocker locker(&mutex_);
    return snapshot_;
}

FSLocalDeviceManager::Device FSLocalDeviceManager::device(const QString &id) const
{
    return snapshot()->devices.value(id);
}

QList<FSLocalDeviceManager::Device> FSLocalDeviceManager::devices() const
{
    return snapshot()->devices.values();
}

QString FSLocalDeviceManager::allDevices() const
{
    return snapshot()->allDevices;
}

QString FSLocalDeviceManager::writableDevices() const
{
    return snapshot()->writableDevices;
}

void FSLocalDeviceManager::deviceLists(QString *all, QString *writable) const
{
    const QSharedPointer<const Snapshot> current = snapshot();
    if (all)
        *all = current->allDevices;
    if (writable)
        *writable = current->writableDevices;
}

QByteArray FSLocalDeviceManager::mergeRootList(const QByteArray &serverJson) const
{
    QJsonArray merged = serverArray(serverJson);
    // maxId starts at 0, so with no positive server ids the local entries are numbered from 1.
    // Server ids 3 and 7.9 give 7, and the local entries get 8, 9 and so on.
    qint64 maxId = 0;
    for (const QJsonValue &element : qAsConst(merged))
        maxId = qMax(maxId, numericId(element));
    // Local entries are appended in id order, after every server entry, all from one snapshot.
    for (const Device &device : snapshot()->devices) {
        QJsonObject entry = device->rootEntry();
        entry.insert(FSLocalDevice::KeyId, ++maxId);
        merged.append(entry);
    }
    const QByteArray json = FSJson::toText(merged);
    qCDebug(lcFSLocalDeviceManager).noquote() << QString::fromUtf8(json);
    return json;
}

QByteArray FSLocalDeviceManager::mergeStoreList(const QByteArray &serverJson) const
{
    QJsonArray merged = serverArray(serverJson);
    qint64 maxId = 0;
    // QJsonArray holds values, so each marked store is written back by index.
    for (int i = 0; i < merged.size(); ++i) {
        const QJsonValue element = merged.at(i);
        maxId = qMax(maxId, numericId(element));
        // Only objects can carry the two marks; anything else passes unchanged.
        if (!element.isObject())
            continue;
        QJsonObject store = element.toObject();
        store.insert(FSLocalDevice::KeyLocalEditAvailable, true);
        store.insert(FSLocalDevice::KeyIsLocal, false);
        merged.replace(i, store);
    }
    // Numbering goes on after the largest server id, exactly as in mergeRootList().
    for (const Device &device : snapshot()->devices) {
        QJsonObject entry = device->storeEntry();
        entry.insert(FSLocalDevice::KeyId, ++maxId);
        merged.append(entry);
    }
    const QByteArray json = FSJson::toText(merged);
    qCDebug(lcFSLocalDeviceManager).noquote() << QString::fromUtf8(json);
    return json;
}
