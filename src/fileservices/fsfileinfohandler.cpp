/*
 * Answers, for each name asked about in a local root's directory, whether it exists. For one that
 * exists it also gives the modification date, the size and the first free " (n)" path next to it.
 * The answer is a "files" array with one entry per requested name, in request order.
 */
#include "fileservices/fsfileinfohandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fsjson.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

QString FSFileInfoHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/fileinfo/(%1)/(.*)", all, writable);
}

bool FSFileInfoHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                               FSResponse *response)
{
    const FSLocalDeviceManager::Device device =
        FSLocalDeviceManager::instance()->device(match.cap(1));
    if (!device)
        return false;
    // Empty names are kept: an empty name asks about the directory itself.
    QStringList names;
    const QString dir = FSFileUtilities::splitPathKeepEmpty(match.cap(2), &names);
    const QString dirPath = device->absolutePath(dir);

    const QLocale locale;
    const QSet<int> ambiguous = device->ambiguousNames(dir, names);
    QJsonArray files;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // A name the device reports as ambiguous gets an empty path and is answered as not
        // existing.
        const QString path = ambiguous.contains(i) ? QString() : device->filePath(dir, name, true);
        const QFileInfo info(path);
        QJsonObject entry;
        if (path.isEmpty() || !info.exists()) {
            entry.insert(QStringLiteral("exists"), false);
        } else {
            // uniqueName returns a full path: for dir "/d" and "a.txt", both "name" and "newname"
            // hold "/d/a (1).txt" when that is free.
            const QString freeName = FSFileUtilities::uniqueName(dirPath, name);
            entry.insert(QStringLiteral("exists"), true);
            // The default QLocale's short format is used, so the date text follows the system
            // locale.
            entry.insert(QStringLiteral("mdate"),
                         locale.toString(info.lastModified(), QLocale::ShortFormat));
            entry.insert(QStringLiteral("size"), info.size());
            entry.insert(QStringLiteral("name"), freeName);
            entry.insert(QStringLiteral("newname"), freeName);
        }
        files.append(entry);
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("files"), files);
    response->answerJson(FSJson::toText(answer));
    return false;
}
