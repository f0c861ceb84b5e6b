/*
 * Copies or moves files between two local roots. Both roots are resolved from the path and the
 * source names are split off. The names are checked by containedNames against each root in turn.
 * The accepted ones go through one local-to-local transfer, whose per-name answer is combined with
 * the refused names.
 */
#include "fileservices/fsfilecopymovelocallocalhandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

QString FSFileCopyMoveLocalLocalHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/(copy|move)/(%1)/([^:]+):/(%2)(?:$|/(.*))", all,
                       writable);
}

bool FSFileCopyMoveLocalLocalHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                             FSResponse *response)
{
    const FSLocalDeviceManager::Device source = devices()->device(match.cap(2));
    const FSLocalDeviceManager::Device destination = devices()->device(match.cap(4));
    if (!source || !destination)
        return false;
    const bool move = match.cap(1) == QLatin1String("move");
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(match.cap(3), &names);
    const QString destinationDir = FSFileUtilities::decodePathText(match.cap(5));

    // A move takes the files away from their root, which must allow that.
    QMap<QString, bool> refused;
    QStringList accepted = containedNames(*source, dir, names, move, &refused);
    // The destination is checked only for the names the source accepted, with the flag always true
    // because files are written into it; refused gathers the rejections from both passes.
    accepted = containedNames(*destination, destinationDir, accepted, true, &refused);
    const QString from = source->absolutePath(dir);
    const QString to = destination->absolutePath(destinationDir);
    // When no name is accepted or a directory does not resolve, every requested name is reported
    // failed, including any already refused.
    if (accepted.isEmpty() || from.isEmpty() || to.isEmpty()) {
        response->answerJson(allFailed(names));
        return false;
    }
    response->answerJson(
        withRefused(FSFileUtilities::copyLocalToLocal(from, accepted, to, move), refused));
    return false;
}
