#pragma once

#include "fileservices/fstransferaccess.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// Helpers shared by the file-operation and transfer handlers: decoding the
// "directory/name1|name2" part of a file-services path and writing the per-name
// result list that the server's pages read.
class CopyWorker;

class FSFileUtilities
{
public:
    // Transfers names (plain file names) and waits until every one is done, on
    // a worker thread of the transfer's own, raising the started and finished
    // events around it. Returns resultsToJson of the outcomes. Never on the GUI
    // thread.
    static QByteArray copyLocalToLocal(const QString &sourceDir, const QStringList &names,
                                       const QString &destinationDir, bool move);
    // destinationUrl is the server folder's put URL, ending with "/".
    static QByteArray copyLocalToRemote(const FSTransferAccess &access, const QString &sourceDir,
                                        const QStringList &names, const QString &destinationUrl,
                                        bool move);
    // sourceUrl is the server folder's get URL, ending with "/".
    static QByteArray copyRemoteToLocal(const FSTransferAccess &access, const QString &sourceUrl,
                                        const QStringList &names, const QString &destinationDir,
                                        bool move);
    // Uploads one local file into the server folder of uploadUrl (its put URL).
    static bool uploadFile(const FSTransferAccess &access, const QString &localFile,
                           const QString &uploadUrl);

    // Percent-decodes path (UTF-8) and splits it at its last "/": returns the text
    // before it as the directory and puts the "|"-separated names after it into
    // names, without empty ones. Without any "/" the directory is empty and the
    // whole text is the name list.
    static QString splitPath(const QString &path, QStringList *names);

    // Percent-decodes path and splits it at its last "/" like splitPath, but keeps
    // empty names (an empty name stands for the directory itself).
    static QString splitPathKeepEmpty(const QString &path, QStringList *names);

    // Percent-decodes (UTF-8) text taken from a request path. The path reaches the
    // handlers with spaces and non-ASCII characters already decoded but escapes such
    // as %25, %26, %2B and %2F still in place; a literal "%" always stands there as
    // %25, so this one pass gives back exactly the text the page encoded.
    static QString decodePathText(const QString &text);

    // [{"name": ..., "success": ...}, ...] in the map's (name) order, as UTF-8 JSON.
    static QByteArray resultsToJson(const QMap<QString, bool> &results);

    // The records of a resultsToJson answer as a map (names without a record
    // are not in it).
    static QMap<QString, bool> resultsFromJson(const QByteArray &json);

    // The URL of a server folder for a transfer: requestUrl's scheme, host and
    // port with the path "/tqFileServices/tqfile/<operation>/<store>/[<folder>/]"
    // (store and folder decoded, each segment encoded here). Empty when store or
    // a segment of folder is not a plain name ("", ".", "..", NUL).
    static QString serverFolderUrl(const QUrl &requestUrl, const QString &operation,
                                   const QString &store, const QString &folder);

    // The first "<dir>/<name with " (n)" inserted>" that does not exist, n = 1, 2, ...
    // The insertion point is the first "." of name, or its end. Returns the full path.
    static QString uniqueName(const QString &dir, const QString &name);

private:
    static QByteArray runTransfer(CopyWorker *worker, const QStringList &names, QByteArray *result);
};
