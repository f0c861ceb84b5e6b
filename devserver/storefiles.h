#pragma once

#include "fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// One server store: a folder on disk that the pages browse and change through the
// file-services paths, answered in the same JSON forms as the agent's local roots
// so one page works with both. Folders are given as lists of path segments below
// the store; every segment and name must be a plain name ("." and ".." are
// refused) and nothing outside the store folder is reached, also not through
// symbolic links, which listings leave out. Stateless; any request thread may
// use it.
class StoreFiles
{
public:
    enum class Status
    {
        Ok,
        BadPath, // a segment or name that is not a plain name
        NotFound // no such folder or file in the store
    };

    explicit StoreFiles(const Fixture::Store &store);

    // The store as an element of the store list and of the root list; the
    // caller adds "id".
    QJsonObject storeEntry() const;
    QJsonObject rootEntry() const;
    QJsonObject options() const;

    // The folder's entries, folders first, then by name ignoring case.
    Status list(const QStringList &folder, QJsonArray *entries) const;
    // Per-name results as [{"name":..,"success":bool}] sorted by name.
    Status remove(const QStringList &folder, const QStringList &names, QJsonArray *results) const;
    Status rename(const QStringList &folder, const QString &oldName, const QString &newName,
                  QJsonArray *results) const;
    Status newFolder(const QStringList &folder, const QString &name, QJsonArray *results) const;
    Status newFile(const QStringList &folder, const QString &name, QJsonArray *results) const;
    // Writes the file name with what write puts into the device, replacing an
    // existing file (never a folder or a link); the file changes whole or not
    // at all, and not when write returns false.
    Status put(const QStringList &folder, const QString &name,
               const std::function<bool(QIODevice *)> &write, QJsonArray *results) const;
    // {"files":[...]} with one element per name, in order.
    Status fileInfo(const QStringList &folder, const QStringList &names, QJsonObject *answer) const;
    // The absolute path of an existing file, for sending it.
    Status file(const QStringList &folder, const QString &name, QString *path) const;

    static bool isPlainName(const QString &name);

private:
    Status folderPath(const QStringList &folder, QString *path) const;
    // The folder a new entry of that name goes into; the name must be a plain one.
    Status folderForNewEntry(const QStringList &folder, const QString &name, QString *path) const;
    bool staysInside(const QString &path) const;
    QString logicalPath(const QStringList &folder, const QString &name) const;

    Fixture::Store store_;
};
