#include "fileservices/fslocaldevice.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fsjson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QLoggingCategory>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

struct ListedEntry
{
    QString name;
    QString sortKey;
    bool isDir = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// A JSON string body (without quotes) exactly as QJsonDocument writes it: '"',
// '\\' and control characters escaped, everything else as UTF-8, and UTF-16 that
// has no UTF-8 form (a lone surrogate) as a \\u escape.
QByteArray escapedJsonString(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    const ushort *src = reinterpret_cast<const ushort *>(text.constData());
    const ushort *const end = src + text.size();
    while (src != end) {
        const uint u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const uint ucs4 = QChar::surrogateToUcs4(ushort(u), *src++);
            out += char(0xf0 | (ucs4 >> 18));
            out += char(0x80 | ((ucs4 >> 12) & 0x3f));
            out += char(0x80 | ((ucs4 >> 6) & 0x3f));
            out += char(0x80 | (ucs4 & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            out += "\\u";
            out += hexDigit((u >> 12) & 0xf);
            out += hexDigit((u >> 8) & 0xf);
            out += hexDigit((u >> 4) & 0xf);
            out += hexDigit(u & 0xf);
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    return out;
}

// Modification times in the default locale's short date-and-time format, in local
// time, as QLocale::toString(QDateTime, QLocale::ShortFormat) gives them, ready
// for a JSON string. The text depends only on the local date and time fields
// unless the format shows the time zone, so the fields come from localtime_r and
// are formatted as a UTC QDateTime, which spares the costly time-zone conversion
// of a local QDateTime; and entries whose fields agree as far as the format shows
// them (the same minute, or second) share one text. Outside 1970 to 2037 Qt does
// not use localtime_r (it applies the standard offset before 1970 and
// extrapolates after 2037); there the local QDateTime itself is formatted.
class ShortDateFormatter
{
public:
    ShortDateFormatter()
    {
        const QString format = locale_.dateTimeFormat(QLocale::ShortFormat);
        showsZone_ = format.contains(QLatin1Char('t'));
        showsMilliseconds_ = format.contains(QLatin1Char('z'));
        showsSeconds_ = showsMilliseconds_ || format.contains(QLatin1Char('s'));
        ::tzset();
    }

    QByteArray jsonText(qint64 msecs)
    {
        const qint64 seconds = floorDiv(msecs, 1000);
        const qint64 exactKey = showsMilliseconds_ ? msecs : seconds;
        const time_t time = time_t(seconds);
        struct tm fields;
        if (showsZone_ || seconds < 0 || seconds > LastLocaltimeSecond ||
            !::localtime_r(&time, &fields)) {
            return cached(&byTime_, exactKey, [&] {
                return locale_.toString(QDateTime::fromMSecsSinceEpoch(msecs),
                                        QLocale::ShortFormat);
            });
        }
        const auto formatFields = [&] {
            const QDateTime local(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                                  QTime(fields.tm_hour, fields.tm_min, qMin(fields.tm_sec, 59),
                                        int(msecs - seconds * 1000)),
                                  Qt::UTC);
            return locale_.toString(local, QLocale::ShortFormat);
        };
        if (showsSeconds_)
            return cached(&byTime_, exactKey, formatFields);
        const qint64 minuteKey =
            ((((qint64(fields.tm_year) * 12 + fields.tm_mon) * 32 + fields.tm_mday) * 24 +
              fields.tm_hour) *
             60) +
            fields.tm_min;
        return cached(&byLocalMinute_, minuteKey, formatFields);
    }

private:
    static constexpr qint64 LastLocaltimeSecond = 2145916799; // 2037-12-31T23:59:59Z

    static qint64 floorDiv(qint64 value, qint64 divisor)
    {
        return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
    }

    template <typename Format>
    static QByteArray cached(QHash<qint64, QByteArray> *cache, qint64 key, Format format)
    {
        const auto found = cache->constFind(key);
        if (found != cache->constEnd())
            return found.value();
        return cache->insert(key, escapedJsonString(format())).value();
    }

    const QLocale locale_;
    bool showsZone_ = false;
    bool showsMilliseconds_ = false;
    bool showsSeconds_ = false;
    QHash<qint64, QByteArray> byTime_;
    QHash<qint64, QByteArray> byLocalMinute_;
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
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('|')) &&
           !name.contains(QChar(0));
}

bool FSLocalDevice::isInsideLexically(const QString &cleanPath) const
{
    return isWithin(cleanPath, cleanRoot_);
}

// The lexical test cannot see symbolic links: walk the path from the root down,
// one segment at a time relative to the folder before it, and require every
// symbolic link on the way to resolve inside the root's own resolved path. The
// walk stops at the first segment that does not exist (nothing below it exists
// yet, so it cannot lead anywhere else) or that is not a folder. Each segment
// costs one lookup of its own name, so the check is linear in the path's length.
bool FSLocalDevice::staysInside(const QString &cleanPath) const
{
    const QString canonicalRoot = QFileInfo(cleanRoot_).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    if (cleanPath == cleanRoot_)
        return true;
    if (!cleanPath.startsWith(rootWithSlash_))
        return false;
    int dirFd = ::open(QFile::encodeName(cleanRoot_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool inside = true;
    int start = rootWithSlash_.size();
    while (start < cleanPath.size()) {
        int end = cleanPath.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = cleanPath.size();
        const QByteArray segment = QFile::encodeName(cleanPath.mid(start, end - start));
        struct stat own;
        if (::fstatat(dirFd, segment.constData(), &own, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (S_ISLNK(own.st_mode)) {
            const QString canonical = QFileInfo(cleanPath.left(end)).canonicalFilePath();
            if (canonical.isEmpty() || !isWithin(canonical, canonicalRoot)) {
                inside = false;
                break;
            }
        } else if (!S_ISDIR(own.st_mode)) {
            break;
        }
        if (end >= cleanPath.size())
            break;
        // Follows a link checked above; fails for a link to a file, below which
        // nothing can exist.
        const int next = ::openat(dirFd, segment.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            break;
        ::close(dirFd);
        dirFd = next;
        start = end + 1;
    }
    ::close(dirFd);
    return inside;
}

QString FSLocalDevice::absolutePath(const QString &relative) const
{
    if (relative.isEmpty())
        return staysInside(cleanRoot_) ? rootWithSlash_ : QString();
    // Refused before anything touches the disk: too long, absolute, NUL, too deep,
    // or a segment that is ".." or hidden.
    if (relative.size() > PATH_MAX || relative.startsWith(QLatin1Char('/')) ||
        relative.contains(QChar(0)))
        return QString();
    int depth = 0;
    for (int start = 0; start <= relative.size();) {
        int end = relative.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = relative.size();
        if (end > start) {
            if (relative.at(start) == QLatin1Char('.') || ++depth > MaxDepth)
                return QString();
        }
        start = end + 1;
    }
    const QString cleaned = QDir::cleanPath(rootWithSlash_ + relative);
    if (cleaned.size() > PATH_MAX || !isInsideLexically(cleaned) || !staysInside(cleaned))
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
    return full.size() <= PATH_MAX && staysInside(full) ? full : QString();
}

QString FSLocalDevice::writableFilePath(const QString &dir, const QString &name) const
{
    return writable_ ? filePath(dir, name) : QString();
}

QSet<int> FSLocalDevice::ambiguousNames(const QString &dir, const QStringList &names) const
{
    QSet<int> ambiguous;
    const QString dirPath = absolutePath(dir);
    if (dirPath.isEmpty() || names.isEmpty())
        return ambiguous;
    DIR *handle = ::opendir(QFile::encodeName(dirPath).constData());
    if (!handle)
        return ambiguous;
    QStringList piped;
    while (const dirent *found = ::readdir(handle)) {
        if (std::strchr(found->d_name, '|'))
            piped << QFile::decodeName(found->d_name);
    }
    ::closedir(handle);
    if (piped.isEmpty())
        return ambiguous;

    // Empty names carry no name of their own (splitting drops them, or they stand
    // for the folder itself), so runs are matched over the others.
    QVector<int> positions;
    for (int i = 0; i < names.size(); ++i) {
        if (!names.at(i).isEmpty())
            positions << i;
    }
    for (const QString &entry : qAsConst(piped)) {
        const QStringList parts = entry.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        for (int first = 0; first + parts.size() <= positions.size(); ++first) {
            bool same = true;
            for (int k = 0; k < parts.size() && same; ++k)
                same = names.at(positions.at(first + k)) == parts.at(k);
            if (!same)
                continue;
            for (int k = 0; k < parts.size(); ++k)
                ambiguous.insert(positions.at(first + k));
        }
    }
    return ambiguous;
}

QByteArray FSLocalDevice::list(const QString &relative) const
{
    const QString dirPath = absolutePath(relative);
    if (dirPath.isEmpty())
        return FSJson::toText(QJsonArray());

    QString prefix = QLatin1Char('/') + id_;
    if (!relative.isEmpty())
        prefix += QLatin1Char('/') + relative;

    // Read directly rather than through QDirIterator and QFileInfo: one stat per
    // entry and no per-entry objects, which matters for folders of many thousand
    // files.
    std::vector<ListedEntry> entries;
    const QString dirWithSlash =
        dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
    DIR *dir = ::opendir(QFile::encodeName(dirPath).constData());
    if (!dir)
        return FSJson::toText(QJsonArray());
    const int fd = ::dirfd(dir);
    while (const dirent *found = ::readdir(dir)) {
        const char *rawName = found->d_name;
        // Hidden entries, "." and "..", and names that a request could not
        // address on their own (see ambiguousNames()).
        if (rawName[0] == '.' || std::strchr(rawName, '|'))
            continue;
        struct stat target;
        if (::fstatat(fd, rawName, &target, 0) != 0)
            continue; // gone, or a link to nothing
        const bool isDir = S_ISDIR(target.st_mode);
        if (!isDir && !S_ISREG(target.st_mode))
            continue; // devices, sockets, pipes
        ListedEntry entry;
        entry.name = QFile::decodeName(rawName);
        bool isLink = found->d_type == DT_LNK;
        if (found->d_type == DT_UNKNOWN) {
            struct stat own;
            isLink = ::fstatat(fd, rawName, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        }
        // A link that leads out of the root is not shown: its target's size and
        // date would tell the page about a file it may not reach.
        if (isLink && !staysInside(dirWithSlash + entry.name))
            continue;
        entry.sortKey = entry.name.toCaseFolded();
        entry.isDir = isDir;
        entry.size = target.st_size;
        entry.modifiedMs = qint64(target.st_mtim.tv_sec) * 1000 + target.st_mtim.tv_nsec / 1000000;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);

    std::sort(entries.begin(), entries.end(), [](const ListedEntry &a, const ListedEntry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        const int byKey = a.sortKey.compare(b.sortKey);
        return byKey != 0 ? byKey < 0 : a.name < b.name;
    });

    // The same text QJsonDocument writes for this array, written directly: keys in
    // ascending order, indented by four spaces.
    ShortDateFormatter formatter;
    const QByteArray folderIcon = escapedJsonString(QStringLiteral("Folder") + prefix + '/');
    const QByteArray fileIcon = escapedJsonString(prefix + '/');
    QByteArray json;
    json.reserve(int(qMin<size_t>(entries.size() * 240 + 8, 512 * 1024 * 1024)));
    json += "[\n";
    int id = 0;
    for (const ListedEntry &entry : entries) {
        if (id > 0)
            json += ",\n";
        const QByteArray name = escapedJsonString(entry.name);
        json += "    {\n        \"datestamp\": ";
        json += entry.isDir ? QByteArray("0") : QByteArray::number(entry.modifiedMs);
        json += ",\n        \"icon\": \"";
        json += entry.isDir ? folderIcon : fileIcon;
        json += name;
        json += "\",\n        \"id\": ";
        json += QByteArray::number(id++);
        json += entry.isDir ? ",\n        \"isfile\": false" : ",\n        \"isfile\": true";
        json += ",\n        \"mdate\": \"";
        if (!entry.isDir)
            json += formatter.jsonText(entry.modifiedMs);
        json += "\",\n        \"name\": \"";
        json += name;
        json += "\",\n        \"size\": \"";
        if (!entry.isDir)
            json += QByteArray::number(entry.size);
        json += "\"\n    }";
    }
    json += entries.empty() ? "]\n" : "\n]\n";
    return json;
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
    const QSet<int> ambiguous = ambiguousNames(dir, names);
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // Hidden names are never matched, like missing ones.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString target = ambiguous.contains(i) ? QString() : writableFilePath(dir, name);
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
    const QString from = writableFilePath(dir, oldName);
    const QString to = writableFilePath(dir, newName);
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
