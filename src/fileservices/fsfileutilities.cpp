#include "fileservices/fsfileutilities.h"

#include "fileservices/fsjson.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

QString splitAtLastSlash(const QString &path, QStringList *names, Qt::SplitBehavior behavior)
{
    const QString decoded = FSFileUtilities::decodePathText(path);
    const int slash = decoded.lastIndexOf(QLatin1Char('/'));
    const QString nameList = slash < 0 ? decoded : decoded.mid(slash + 1);
    if (names)
        *names = nameList.split(QLatin1Char('|'), behavior);
    return slash < 0 ? QString() : decoded.left(slash);
}

} // namespace

QString FSFileUtilities::splitPath(const QString &path, QStringList *names)
{
    return splitAtLastSlash(path, names, Qt::SkipEmptyParts);
}

QString FSFileUtilities::splitPathKeepEmpty(const QString &path, QStringList *names)
{
    return splitAtLastSlash(path, names, Qt::KeepEmptyParts);
}

QString FSFileUtilities::decodePathText(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QByteArray FSFileUtilities::resultsToJson(const QMap<QString, bool> &results)
{
    QJsonArray array;
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), it.key());
        entry.insert(QStringLiteral("success"), it.value());
        array.append(entry);
    }
    return FSJson::toText(array);
}

QString FSFileUtilities::uniqueName(const QString &dir, const QString &name)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    const int insertAt = dot < 0 ? name.size() : dot;
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    for (int n = 1;; ++n) {
        QString candidate = name;
        candidate.insert(insertAt, QStringLiteral(" (%1)").arg(n));
        const QString full = base + candidate;
        const QFileInfo info(full);
        if (!info.exists() && !info.isSymLink())
            return full;
    }
}
