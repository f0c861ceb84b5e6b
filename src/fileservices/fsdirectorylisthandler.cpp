#include "fileservices/fsdirectorylisthandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

QString FSDirectoryListHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqdirectory/list/(%1)(?:$|/(.*))", all, writable);
}

bool FSDirectoryListHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                    FSResponse *response)
{
    // A listing shows the roots as they are now: rescan.
    const FSLocalDeviceManager::Device device =
        FSLocalDeviceManager::instance()->device(match.cap(1));
    if (!device)
        return false;
    // The page encodes each folder name on its own; decoded here like the directory
    // of every other request, so "Tom %26 Jerry" is the folder "Tom & Jerry".
    response->answerJson(device->list(FSFileUtilities::decodePathText(match.cap(2))));
    return false;
}
