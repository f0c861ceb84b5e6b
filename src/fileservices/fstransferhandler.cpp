/*
 * Holds helpers for transfer handlers that sort requested names into those the device lets through
 * and those refused, and that merge the refused ones into the JSON results. A refused name is
 * recorded as false and is never passed on to the transfer.
 */
#include "fileservices/fstransferhandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevice.h"

QStringList FSTransferHandler::containedNames(const FSLocalDevice &device, const QString &dir,
                                              const QStringList &names, bool write,
                                              QMap<QString, bool> *refused)
{
    // The ambiguous set holds indexes into names, which is why the loop goes by index.
    const QSet<int> ambiguous = device.ambiguousNames(dir, names);
    QStringList contained;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        const QString path =
            write ? device.writableFilePath(dir, name) : device.filePath(dir, name);
        // An empty path is the device's refusal. The refused map is keyed by name, so duplicate
        // names leave one record.
        if (path.isEmpty() || ambiguous.contains(i))
            refused->insert(name, false);
        else
            contained.append(name);
    }
    return contained;
}

QByteArray FSTransferHandler::withRefused(const QByteArray &answer,
                                          const QMap<QString, bool> &refused)
{
    if (refused.isEmpty())
        return answer;
    QMap<QString, bool> results = FSFileUtilities::resultsFromJson(answer);
    for (auto it = refused.cbegin(); it != refused.cend(); ++it)
        results.insert(it.key(), it.value());
    return FSFileUtilities::resultsToJson(results);
}

QByteArray FSTransferHandler::allFailed(const QStringList &names)
{
    QMap<QString, bool> results;
    // Duplicate names collapse into one false record.
    for (const QString &name : names)
        results.insert(name, false);
    return FSFileUtilities::resultsToJson(results);
}
