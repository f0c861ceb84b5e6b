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
    // The path is used as it stands, without the percent-decoding of name lists.
    const QString path = match.cap(2);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);

    const QString target = device->filePath(parent, name);
    QMap<QString, bool> results;
    results.insert(name, !target.isEmpty() && QDir().mkdir(target));
    response->answerJson(FSFileUtilities::resultsToJson(results));
    return false;
}
