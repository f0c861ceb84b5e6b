/*
 * Deletes the "|"-separated names in one directory of a local root; the device reports per-name
 * results as JSON.
 */
#include "fileservices/fsfiledeletehandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

QString FSFileDeleteHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/delete/(%1)/(.*)", all, writable);
}

bool FSFileDeleteHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                 FSResponse *response)
{
    const FSLocalDeviceManager::Device device = devices()->device(match.cap(1));
    if (!device)
        return false;
    QStringList names;
    // splitPath drops empty names, so "d/a||b" deletes only a and b.
    const QString dir = FSFileUtilities::splitPath(match.cap(2), &names);
    response->answerJson(device->deleteFiles(dir, names));
    return false;
}
