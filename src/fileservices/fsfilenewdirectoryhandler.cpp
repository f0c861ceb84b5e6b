#include "fileservices/fsfilenewdirectoryhandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

#include <QDir>
#include <QMap>

QString FSFileNewDirectoryHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/newfolder/(%1)(?:/(.*))", all, writable);
}

bool FSFileNewDirectoryHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                       FSResponse *response)
{
    const FSLocalDeviceManager::Device device = devices()->device(match.cap(1));
    if (!device)
        return false;
    // Split at the last "/" as the path arrived, then decode each side: an escaped
    // "/" in the new name stays part of that name (which a name may not hold, so it
    // is refused) instead of moving the folder somewhere else.
    const QString path = match.cap(2);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent =
        FSFileUtilities::decodePathText(slash < 0 ? QString() : path.left(slash));
    const QString name = FSFileUtilities::decodePathText(slash < 0 ? path : path.mid(slash + 1));

    const QString target = device->writableFilePath(parent, name);
    QMap<QString, bool> results;
    results.insert(name, !target.isEmpty() && QDir().mkdir(target));
    response->answerJson(FSFileUtilities::resultsToJson(results));
    return false;
}
