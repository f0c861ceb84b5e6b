/*
 * Serves one store folder on disk to the file pages: listing, deleting, renaming, creating,
 * uploading and looking up files, each answered in the JSON shape the pages expect. Every
 * operation first turns the folder segments into a directory through folderPath. It accepts only
 * plain names and refuses any path whose canonical form lies outside the store root, so a symbolic
 * link cannot lead out. Operations that name a new entry go through folderForNewEntry, which
 * checks the name too. Results per name come back as an array of name and success pairs; the
 * Status return covers bad or missing paths.
 */
#include "storefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMap>
#include <QSaveFile>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStoreFiles, "StoreFiles", QtWarningMsg)

namespace {

// One list of document extensions, reported by options() both as an array and as the
// comma-separated text.
const char Extensions[] =
    "doc,docx,rtf,odt,htm,html,txt,xls,xlsx,sxc,ods,csv,tsv,ppt,pptx,pps,ppsx,odp,sxi";

QJsonArray resultsToJson(const QMap<QString, bool> &results)
{
    QJsonArray array;
    // QMap iterates in key order, so results come out sorted by name rather than in request order,
    // and a name given twice appears once.
    for (auto it = results.begin(); it != results.end(); ++it)
        array.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("success"), it.value()}});
    return array;
}

QString shortDate(const QDateTime &time)
{
    // Uses the process's default locale, so the date text depends on the environment the server
    // runs in.
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

// The first free name beside an existing one: "report.docx" becomes
// "report (1).docx", then "report (2).docx", the number going before the first dot.
QString freeName(const QDir &dir, const QString &name)
{
    // The number goes before the first dot, not the last: "a.tar.gz" gives "a (1).tar.gz", and
    // "notes" gives "notes (1)".
    const int dot = name.indexOf(QLatin1Char('.'));
    const int at = dot < 0 ? name.size() : dot;
    for (int n = 1;; ++n) {
        const QString candidate = QString(name).insert(at, QStringLiteral(" (%1)").arg(n));
        // exists() is false for a dangling symbolic link, so links are tested on their own and
        // their names are never offered. The loop ends at the first name that neither exists nor
        // is a link.
        if (!QFileInfo::exists(dir.filePath(candidate)) &&
            !QFileInfo(dir.filePath(candidate)).isSymLink())
            return candidate;
    }
}

} // namespace

StoreFiles::StoreFiles(const Fixture::Store &store) : store_(store) {}

QJsonObject StoreFiles::rootEntry() const
{
    // The store itself shown as a folder; its icon path is "Folder/" followed by the store id.
    return QJsonObject{
        {QStringLiteral("isfile"), false},
        {QStringLiteral("name"), store_.name},
        {QStringLiteral("mdate"), QString()},
        {QStringLiteral("icon"), QStringLiteral("Folder/") + store_.id},
        {QStringLiteral("datestamp"), 0},
        {QStringLiteral("size"), QString()},
    };
}

QJsonObject StoreFiles::storeEntry() const
{
    QJsonObject entry = rootEntry();
    entry.insert(QStringLiteral("localEditAvailable"), true);
    entry.insert(QStringLiteral("isLocal"), false);
    return entry;
}

QJsonObject StoreFiles::options() const
{
    // The rights text depends only on whether the server process can write to the store folder.
    const bool writable = QFileInfo(store_.folder).isWritable();
    return QJsonObject{
        {QStringLiteral("localEditExtensions"),
         QJsonArray::fromStringList(QString::fromLatin1(Extensions).split(QLatin1Char(',')))},
        {QStringLiteral("zohoExtensions"), QString::fromLatin1(Extensions)},
        {QStringLiteral("notAllowedKeys"), QString()},
        {QStringLiteral("thinAppFileMappings"), QJsonArray()},
        {QStringLiteral("allowedLiveEditExtensions"), QJsonArray()},
        {QStringLiteral("fileActionExtensions"), QJsonObject()},
        {QStringLiteral("rights"), writable ? QStringLiteral("BRWCD-") : QStringLiteral("BR----")},
    };
}

StoreFiles::Status StoreFiles::list(const QStringList &folder, QJsonArray *entries) const
{
    QString path;
    const Status status = folderPath(folder, &path);
    if (status != Status::Ok)
        return status;

    // NoSymLinks hides links from the listing, in line with the refusal of links everywhere else.
    QFileInfoList infos = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot |
                                                   QDir::NoSymLinks);
    // Folders come first, then names compared without case. A case-sensitive compare breaks ties,
    // so {"b.txt","Docs","a.txt","A.txt"} sorts to Docs, A.txt, a.txt, b.txt.
    std::sort(infos.begin(), infos.end(), [](const QFileInfo &a, const QFileInfo &b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        const int caseless = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return caseless != 0 ? caseless < 0 : a.fileName() < b.fileName();
    });
    // For store id "s1" and folder ["x","y"] the prefix is "/s1/x/y"; folder entries prepend
    // "Folder" to it.
    QString prefix = QLatin1Char('/') + store_.id;
    if (!folder.isEmpty())
        prefix += QLatin1Char('/') + folder.join(QLatin1Char('/'));
    for (const QFileInfo &info : infos) {
        const QString name = info.fileName();
        QJsonObject entry{{QStringLiteral("isfile"), !info.isDir()},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("id"), entries->size()}};
        if (info.isDir()) {
            entry.insert(QStringLiteral("mdate"), QString());
            entry.insert(QStringLiteral("icon"),
                         QStringLiteral("Folder") + prefix + QLatin1Char('/') + name);
            entry.insert(QStringLiteral("datestamp"), 0);
            entry.insert(QStringLiteral("size"), QString());
        } else {
            entry.insert(QStringLiteral("mdate"), shortDate(info.lastModified()));
            entry.insert(QStringLiteral("icon"), prefix + QLatin1Char('/') + name);
            // Sent as a double because JSON numbers are doubles.
            entry.insert(QStringLiteral("datestamp"),
                         double(info.lastModified().toMSecsSinceEpoch()));
            entry.insert(QStringLiteral("size"), QString::number(info.size()));
        }
        entries->append(entry);
    }
    return Status::Ok;
}

StoreFiles::Status StoreFiles::remove(const QStringList &folder, const QStringList &names,
                                      QJsonArray *results) const
{
    QString path;
    const Status status = folderPath(folder, &path);
    if (status != Status::Ok)
        return status;
    // Every name is checked before the first is deleted.
    for (const QString &name : names) {
        if (!isPlainName(name))
            return Status::BadPath;
    }
    QMap<QString, bool> outcome;
    QDir dir(path);
    for (const QString &name : names) {
        // A link is removed with remove() and its target is never touched. A dangling link still
        // counts as present.
        const QFileInfo info(dir.filePath(name));
        // A name that is not there gets no result, as in the agent's own answer.
        if (!info.exists() && !info.isSymLink())
            continue;
        // Folders only when empty: nothing is deleted recursively.
        outcome.insert(name,
                       info.isDir() && !info.isSymLink() ? dir.rmdir(name) : dir.remove(name));
    }
    *results = resultsToJson(outcome);
    return Status::Ok;
}

StoreFiles::Status StoreFiles::rename(const QStringList &folder, const QString &oldName,
                                      const QString &newName, QJsonArray *results) const
{
    QString path;
    const Status status = folderPath(folder, &path);
    if (status != Status::Ok)
        return status;
    if (!isPlainName(oldName) || !isPlainName(newName))
        return Status::BadPath;
    QDir dir(path);
    // Renaming to the same name counts as success without touching the disk, even when no entry of
    // that name exists.
    bool success = oldName == newName;
    if (!success) {
        // Never over an existing entry: rename(2) would replace a file silently.
        const QFileInfo target(dir.filePath(newName));
        // isSymLink also catches a dangling link at the new name, which exists() would miss. A
        // refused or failed rename reports false.
        success = !target.exists() && !target.isSymLink() && dir.rename(oldName, newName);
    }
    *results = resultsToJson({{oldName, success}});
    return Status::Ok;
}

StoreFiles::Status StoreFiles::newFolder(const QStringList &folder, const QString &name,
                                         QJsonArray *results) const
{
    QString path;
    // Checks both the folder and the new name. mkdir then reports false when an entry of that name
    // already exists.
    const Status status = folderForNewEntry(folder, name, &path);
    if (status != Status::Ok)
        return status;
    *results = resultsToJson({{name, QDir(path).mkdir(name)}});
    return Status::Ok;
}

StoreFiles::Status StoreFiles::newFile(const QStringList &folder, const QString &name,
                                       QJsonArray *results) const
{
    QString path;
    const Status status = folderForNewEntry(folder, name, &path);
    if (status != Status::Ok)
        return status;
    // NewOnly: an existing file is left as it is and the answer says so.
    QFile file(QDir(path).filePath(name));
    // The new file is closed, still empty, when file goes out of scope.
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    *results = resultsToJson({{name, created}});
    return Status::Ok;
}

StoreFiles::Status StoreFiles::put(const QStringList &folder, const QString &name,
                                   const std::function<bool(QIODevice *)> &write,
                                   QJsonArray *results) const
{
    QString path;
    const Status status = folderForNewEntry(folder, name, &path);
    if (status != Status::Ok)
        return status;
    const QString target = QDir(path).filePath(name);
    const QFileInfo existing(target);
    bool written = false;
    // A directory or link at the name is never written over and reports false. QSaveFile writes a
    // temporary file and replaces the target only on commit.
    if (!existing.isSymLink() && !existing.isDir()) {
        QSaveFile file(target);
        // write runs only after open succeeds, and commit only after write returns true. A failing
        // callback leaves any old file as it was.
        written = file.open(QIODevice::WriteOnly) && write(&file) && file.commit();
    }
    *results = resultsToJson({{name, written}});
    return Status::Ok;
}

StoreFiles::Status StoreFiles::fileInfo(const QStringList &folder, const QStringList &names,
                                        QJsonObject *answer) const
{
    QString path;
    const Status status = folderPath(folder, &path);
    if (status != Status::Ok)
        return status;
    QDir dir(path);
    QJsonArray files;
    for (const QString &name : names) {
        const QFileInfo info(dir.filePath(name));
        // Each name gets one entry, in request order. A bad name, a missing file or a link answers
        // only exists false instead of failing the whole request.
        if (!isPlainName(name) || !info.exists() || info.isSymLink()) {
            files.append(QJsonObject{{QStringLiteral("exists"), false}});
            continue;
        }
        // Paths in the store as the pages name them, never where the store lies
        // on the server's disk.
        const QString free = logicalPath(folder, freeName(dir, name));
        files.append(QJsonObject{{QStringLiteral("exists"), true},
                                 {QStringLiteral("mdate"), shortDate(info.lastModified())},
                                 {QStringLiteral("size"), double(info.size())},
                                 {QStringLiteral("name"), free},
                                 {QStringLiteral("newname"), free}});
    }
    *answer = QJsonObject{{QStringLiteral("files"), files}};
    return Status::Ok;
}

StoreFiles::Status StoreFiles::file(const QStringList &folder, const QString &name,
                                    QString *path) const
{
    QString folderAbsolute;
    const Status status = folderPath(folder, &folderAbsolute);
    if (status != Status::Ok)
        return status;
    if (!isPlainName(name))
        return Status::BadPath;
    const QFileInfo info(QDir(folderAbsolute).filePath(name));
    // isFile follows links, so a link to a file passes it; staysInside then checks where the link
    // really leads. The path handed back is canonical, with links resolved.
    if (!info.isFile() || !staysInside(info.absoluteFilePath()))
        return Status::NotFound;
    *path = info.canonicalFilePath();
    return Status::Ok;
}

bool StoreFiles::isPlainName(const QString &name)
{
    // "a.txt" passes; "", ".", "..", "x/y" and any name holding a NUL character are refused.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

StoreFiles::Status StoreFiles::folderForNewEntry(const QStringList &folder, const QString &name,
                                                 QString *path) const
{
    const Status status = folderPath(folder, path);
    if (status != Status::Ok)
        return status;
    // The folder is checked before the name, so a missing folder gives NotFound even when the name
    // is bad too.
    return isPlainName(name) ? Status::Ok : Status::BadPath;
}

StoreFiles::Status StoreFiles::folderPath(const QStringList &folder, QString *path) const
{
    for (const QString &segment : folder) {
        if (!isPlainName(segment))
            return Status::BadPath;
    }
    // The segments are joined under the store folder as given; only the canonical check below
    // decides whether the result lies inside.
    const QString absolute = folder.isEmpty()
                                 ? store_.folder
                                 : store_.folder + QLatin1Char('/') + folder.join(QLatin1Char('/'));
    if (!QFileInfo(absolute).isDir() || !staysInside(absolute)) {
        qCDebug(lcStoreFiles) << "StoreFiles: no folder" << folder.join(QLatin1Char('/'));
        return Status::NotFound;
    }
    *path = absolute;
    return Status::Ok;
}

// Plain names cannot climb out of the store; a symbolic link inside it could.
bool StoreFiles::staysInside(const QString &path) const
{
    // Canonical paths resolve links and "..". They are empty for paths that do not exist, which
    // counts as outside.
    const QString root = QFileInfo(store_.folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added "/" keeps a sibling such as "/data/store2" from passing as inside "/data/store".
    return !root.isEmpty() && !canonical.isEmpty() &&
           (canonical == root || canonical.startsWith(root + QLatin1Char('/')));
}

QString StoreFiles::logicalPath(const QStringList &folder, const QString &name) const
{
    // The leading empty part makes the join start with "/": store id "s1", folder ["x"] and name
    // "a.txt" give "/s1/x/a.txt".
    QStringList parts{QString(), store_.id};
    parts += folder;
    parts += name;
    return parts.join(QLatin1Char('/'));
}
