/*
 * Answers a request for one local root's store options with that root's options as JSON; an id
 * that names no local device gets no answer written.
 */
#include "fileservices/fsstoreoptionshandler.h"

#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

QString FSStoreOptionsHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqstore/options/(%1)$", all, writable);
}

bool FSStoreOptionsHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                   FSResponse *response)
{
    // The server's own stores are answered by the server.
    const FSLocalDeviceManager::Device device =
        FSLocalDeviceManager::instance()->device(match.cap(1));
    if (!device)
        return false;
    response->answerJson(device->options());
    return false;
}
