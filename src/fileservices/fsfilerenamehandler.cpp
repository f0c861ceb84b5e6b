#include "fileservices/fsfilerenamehandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsresponse.h"

#include <QDir>

#include <algorithm>

QString FSFileRenameHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/rename/(%1)/([^:]+):([^/]+)", all, writable);
}

bool FSFileRenameHandler::handle(Corvane *, const QRegExp &match, const FSRequest &request,
                                 FSResponse *response)
{
    const FSLocalDeviceManager::Device device = devices()->device(match.cap(1));
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(match.cap(2), &names);
    const QString oldName = names.value(0);
    if (!device || oldName.isEmpty())
        return false;
    // The new name is decoded on its own: an escaped "/" in it is part of the name,
    // which the device refuses, never a separator.
    const QString newName = FSFileUtilities::decodePathText(match.cap(3));
    if (!isUnambiguous(*device, dir, names, match, request)) {
        QMap<QString, bool> results;
        results.insert(oldName, false);
        response->answerJson(FSFileUtilities::resultsToJson(results));
        return false;
    }
    response->answerJson(device->rename(dir, oldName, newName));
    return false;
}

// The pattern cannot tell every request apart from another one that would act on
// a different file: text after the new name (".../my:folder/a.txt:b" reads as
// renaming "my" to "folder"), an unescaped ":" that belonged to the old name
// ("a:b.txt:c" reads as renaming "a" to "b.txt:c"), and a "|" inside the old name
// ("a|b.txt:c" reads as renaming "a"). Such requests are refused whenever the
// other reading could be meant.
bool FSFileRenameHandler::isUnambiguous(const FSLocalDevice &device, const QString &dir,
                                        const QStringList &names, const QRegExp &match,
                                        const FSRequest &request)
{
    if (match.pos(0) + match.matchedLength() != request.url.path(QUrl::PrettyDecoded).size())
        return false;
    if (device.ambiguousNames(dir, names).contains(0))
        return false;
    if (!match.cap(3).contains(QLatin1Char(':')))
        return true;
    const QString dirPath = device.absolutePath(dir);
    if (dirPath.isEmpty())
        return true;
    const QString longer = names.first() + QLatin1Char(':');
    const QStringList entries =
        QDir(dirPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::none_of(entries.cbegin(), entries.cend(),
                        [&longer](const QString &entry) { return entry.startsWith(longer); });
}
