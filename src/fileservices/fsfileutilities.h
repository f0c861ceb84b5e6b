#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Helpers shared by the file-operation and transfer handlers: decoding the
// "directory/name1|name2" part of a file-services path and writing the per-name
// result list that the server's pages read.
class FSFileUtilities
{
public:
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

    // The first "<dir>/<name with " (n)" inserted>" that does not exist, n = 1, 2, ...
    // The insertion point is the first "." of name, or its end. Returns the full path.
    static QString uniqueName(const QString &dir, const QString &name);
};
