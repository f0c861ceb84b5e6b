#include "fileservices/fsfilerenamehandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

QString FSFileRenameHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/rename/(%1)/([^:]+):([^/]+)", all, writable);
}

bool FSFileRenameHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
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
    response->answerJson(device->rename(dir, oldName, newName));
    return false;
}
