#include "fileservices/fslocaldevice.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fsjson.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QLoggingCategory>
#include <QMap>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcFSLocalDevice, "FSLocalDevice", QtWarningMsg)

const QLatin1String FSLocalDevice::KeyId("id");
const QLatin1String FSLocalDevice::KeyIsFile("isfile");
const QLatin1String FSLocalDevice::KeyName("name");
const QLatin1String FSLocalDevice::KeyMDate("mdate");
const QLatin1String FSLocalDevice::KeyIcon("icon");
const QLatin1String FSLocalDevice::KeyDatestamp("datestamp");
const QLatin1String FSLocalDevice::KeySize("size");
const QLatin1String FSLocalDevice::KeyLocalEditAvailable("localEditAvailable");
const QLatin1String FSLocalDevice::KeyIsLocal("isLocal");

namespace {

// What a local root offers the server's pages: no local or online editing actions
// of the server's own, and none of the server-side actions listed here.
const char ZohoExtensions[] =
    "doc,docx,rtf,odt,htm,html,txt,xls,xlsx,sxc,ods,csv,tsv,ppt,pptx,pps,ppsx,odp,sxi";
const char NotAllowedKeys[] =
    "LIVE_EDIT,THIN_APP_EDIT,EMAIL,UPLOAD,DOWNLOAD,SAVE,DOWNLOAD_ZIP,CVCOPY,ZIP,UNZIP,PRINT";
const char RightsWritable[] = "BRWCD-";
const char RightsReadOnly[] = "BR----";

bool isWithin(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.size() > root.size() && path.startsWith(root) &&
                            path.at(root.size()) == QLatin1Char('/'));
}

QString parentOf(const QString &cleanPath)
{
    const int slash = cleanPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : cleanPath.left(slash);
}

struct ListedEntry
{
    QFileInfo info;
    QString name;
    QString sortKey;
    bool isDir = false;
};

} // namespace

FSLocalDevice::FSLocalDevice(const QString &path, const QString &id, const QString &displayName,
                             bool writable)
    : displayName_(displayName)
    , id_(id)
    , path_(path)
    , writable_(writable)
    , cleanRoot_(QDir::cleanPath(path))
{
    rootWithSlash_ =
        cleanRoot_.endsWith(QLatin1Char('/')) ? cleanRoot_ : cleanRoot_ + QLatin1Char('/');
    qCDebug(lcFSLocalDevice).noquote() << QStringLiteral("%1 %2 %3").arg(path_, id_, displayName_);
}

bool FSLocalDevice::isValidName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool FSLocalDevice::isInsideLexically(const QString &cleanPath) const
{
    return isWithin(cleanPath, cleanRoot_);
}

// The lexical test cannot see symbolic links: resolve the deepest part of the path
// that exists (a dangling link counts as existing and fails to resolve) and require
// it to lie inside the root's own resolved path. What lies below it does not exist
// yet, so it cannot lead anywhere else.
bool FSLocalDevice::staysInside(const QString &cleanPath) const
{
    const QString canonicalRoot = QFileInfo(cleanRoot_).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    QString probe = cleanPath;
    for (;;) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink())
            break;
        if (probe == cleanRoot_ || probe == QLatin1String("/"))
            return false;
        probe = parentOf(probe);
    }
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    return !canonical.isEmpty() && isWithin(canonical, canonicalRoot);
}

QString FSLocalDevice::absolutePath(const QString &relative) const
{
    if (relative.isEmpty())
        return staysInside(cleanRoot_) ? rootWithSlash_ : QString();
    if (relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)))
        return QString();
    const QStringList segments = relative.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral("..")))
        return QString();
    const QString cleaned = QDir::cleanPath(rootWithSlash_ + relative);
    if (!isInsideLexically(cleaned) || !staysInside(cleaned))
        return QString();
    return cleaned == cleanRoot_ ? rootWithSlash_ : cleaned;
}

QString FSLocalDevice::filePath(const QString &dir, const QString &name, bool allowDirItself) const
{
    if (name.isEmpty() && allowDirItself)
        return absolutePath(dir);
    if (!isValidName(name))
        return QString();
    const QString base = absolutePath(dir);
    if (base.isEmpty())
        return QString();
    const QString full =
        base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
    return staysInside(full) ? full : QString();
}

QByteArray FSLocalDevice::list(const QString &relative) const
{
    const QString dirPath = absolutePath(relative);
    if (dirPath.isEmpty())
        return FSJson::toText(QJsonArray());

    QString prefix = QLatin1Char('/') + id_;
    if (!relative.isEmpty())
        prefix += QLatin1Char('/') + relative;

    std::vector<ListedEntry> entries;
    QDirIterator it(dirPath, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        ListedEntry entry;
        entry.info = it.fileInfo();
        // A link that leads out of the root is not shown: its target's size and
        // date would tell the page about a file it may not reach.
        if (entry.info.isSymLink() && !staysInside(entry.info.absoluteFilePath()))
            continue;
        entry.name = entry.info.fileName();
        entry.sortKey = entry.name.toCaseFolded();
        entry.isDir = entry.info.isDir();
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const ListedEntry &a, const ListedEntry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        return a.name < b.name;
    });

    const QLocale locale;
    QJsonArray array;
    int id = 0;
    for (const ListedEntry &entry : entries) {
        QJsonObject object;
        object.insert(KeyName, entry.name);
        object.insert(KeyId, id++);
        if (entry.isDir) {
            object.insert(KeyIsFile, false);
            object.insert(KeyMDate, QString());
            object.insert(KeyIcon,
                          QStringLiteral("Folder") + prefix + QLatin1Char('/') + entry.name);
            object.insert(KeyDatestamp, 0);
            object.insert(KeySize, QString());
        } else {
            const QDateTime modified = entry.info.lastModified();
            object.insert(KeyIsFile, true);
            object.insert(KeyMDate, locale.toString(modified, QLocale::ShortFormat));
            object.insert(KeyIcon, prefix + QLatin1Char('/') + entry.name);
            object.insert(KeyDatestamp, modified.toMSecsSinceEpoch());
            object.insert(KeySize, QString::number(entry.info.size()));
        }
        array.append(object);
    }
    return FSJson::toText(array);
}

QJsonObject FSLocalDevice::rootEntry() const
{
    QJsonObject entry;
    entry.insert(KeyIsFile, false);
    entry.insert(KeyName, displayName_);
    entry.insert(KeyMDate, QString());
    entry.insert(KeyIcon, QStringLiteral("Folder/%1").arg(id_));
    entry.insert(KeyDatestamp, 0);
    entry.insert(KeySize, QString());
    return entry;
}

QJsonObject FSLocalDevice::storeEntry() const
{
    QJsonObject entry = rootEntry();
    entry.insert(KeyLocalEditAvailable, false);
    entry.insert(KeyIsLocal, true);
    return entry;
}

QByteArray FSLocalDevice::options() const
{
    QJsonObject object;
    object.insert(QStringLiteral("localEditExtensions"), QJsonArray());
    object.insert(QStringLiteral("zohoExtensions"), QLatin1String(ZohoExtensions));
    object.insert(QStringLiteral("notAllowedKeys"), QLatin1String(NotAllowedKeys));
    object.insert(QStringLiteral("thinAppFileMappings"), QJsonArray());
    object.insert(QStringLiteral("allowedLiveEditExtensions"), QJsonArray());
    object.insert(QStringLiteral("fileActionExtensions"), QJsonObject());
    object.insert(QStringLiteral("rights"),
                  QLatin1String(writable_ ? RightsWritable : RightsReadOnly));
    return FSJson::toText(object);
}

QByteArray FSLocalDevice::deleteFiles(const QString &dir, const QStringList &names) const
{
    QMap<QString, bool> results;
    for (const QString &name : names) {
        const QString target = filePath(dir, name);
        if (target.isEmpty()) {
            results.insert(name, false);
            continue;
        }
        const QFileInfo info(target);
        // The same entries a directory listing shows: hidden and missing names,
        // and anything that is neither file nor folder, are not matched.
        if (info.isHidden() || (!info.isSymLink() && !info.isFile() && !info.isDir()))
            continue;
        bool removed = false;
        if (info.isSymLink() || info.isFile())
            removed = QFile::remove(target);
        else
            removed = QDir().rmdir(target);
        results.insert(name, removed);
    }
    return FSFileUtilities::resultsToJson(results);
}

QByteArray FSLocalDevice::rename(const QString &dir, const QString &oldName,
                                 const QString &newName) const
{
    const QString from = filePath(dir, oldName);
    const QString to = filePath(dir, newName);
    qCDebug(lcFSLocalDevice).noquote()
        << QStringLiteral("Renaming %1 to %2 in %3").arg(oldName, newName, absolutePath(dir));
    bool renamed = false;
    if (from.isEmpty() || to.isEmpty())
        renamed = false;
    else if (oldName == newName)
        renamed = true;
    else
        renamed = QFile::rename(from, to);
    QMap<QString, bool> results;
    results.insert(oldName, renamed);
    const QByteArray json = FSFileUtilities::resultsToJson(results);
    qCDebug(lcFSLocalDevice).noquote()
        << QStringLiteral("Rename Result: %1").arg(QString::fromUtf8(json));
    return json;
}
