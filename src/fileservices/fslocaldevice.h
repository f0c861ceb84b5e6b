#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// One local root (a drive or a standard folder) as the server's pages see it.
// Immutable after construction, so one instance may be shared between threads.
//
// Every path that comes from a page goes through absolutePath() or filePath():
// they refuse (return an empty string) anything that would leave the root, so no
// operation ever touches a file outside it. A relative path is refused when it
// starts with "/", contains a NUL character or a segment that starts with "."
// (".." as well as hidden entries such as "~/.ssh"), is longer than PATH_MAX or
// deeper than MaxDepth segments, or when the part of it that exists on disk
// resolves, through symbolic links, outside the root's own resolved path. A
// symbolic link inside the root that points inside it is followed; one that
// points outside, or nowhere, is treated as outside. Writes go through
// writableFilePath(), which refuses everything on a read-only root.
class FSLocalDevice
{
public:
    FSLocalDevice(const QString &path, const QString &id, const QString &displayName,
                  bool writable);

    QString displayName() const { return displayName_; }
    QString id() const { return id_; }
    // The root's absolute path with "/" separators.
    QString path() const { return path_; }
    bool isWritable() const { return writable_; }

    // The cleaned absolute path of relative inside the root; the root itself (with
    // its trailing "/") for an empty relative path; empty when refused.
    QString absolutePath(const QString &relative) const;
    // The absolute path of the entry name in the directory dir (relative to the
    // root); empty when dir is refused or name is not a single path element. An
    // empty name stands for dir itself only when allowDirItself is set.
    QString filePath(const QString &dir, const QString &name, bool allowDirItself = false) const;
    // filePath() on a writable root; empty on a read-only one, whose rights tell
    // the pages that it takes no writes.
    QString writableFilePath(const QString &dir, const QString &name) const;
    // Whether name can name an entry of a directory that a page may address: not
    // empty, not hidden (no leading "."), no "/", no "|" (the separator of name
    // lists) and no NUL character.
    static bool isValidName(const QString &name);

    // A name list of a request cannot tell "a|b.txt" from the two names "a" and
    // "b.txt". The positions in names of those that, joined with their neighbours
    // by "|", spell an entry of dir whose name holds "|": acting on them could act
    // on other files than the one the page meant, so callers refuse them.
    QSet<int> ambiguousNames(const QString &dir, const QStringList &names) const;

    // The deepest relative path, in segments, that any operation accepts.
    static constexpr int MaxDepth = 256;

    // The entries of one directory as a JSON array: folders first, then by name
    // ignoring case; hidden entries and names holding "|" left out. "[]" for a directory that is
    // refused, missing or unreadable.
    QByteArray list(const QString &relative) const;

    // This root in a list of roots (without "id").
    QJsonObject rootEntry() const;
    // This root in the list of stores (without "id").
    QJsonObject storeEntry() const;
    // The store options of this root as JSON text.
    QByteArray options() const;

    // Deletes the entries of dir named in names (names are matched literally): files
    // and symbolic links are removed, folders only when empty. Hidden and missing
    // names get no record; refused names (ambiguous, or any on a read-only root)
    // get "success": false.
    QByteArray deleteFiles(const QString &dir, const QStringList &names) const;
    // Renames oldName to newName in dir; never replaces an existing entry, and
    // never on a read-only root.
    QByteArray rename(const QString &dir, const QString &oldName, const QString &newName) const;

    // Keys of the entry objects, shared with the merges of the device manager.
    static const QLatin1String KeyId;
    static const QLatin1String KeyIsFile;
    static const QLatin1String KeyName;
    static const QLatin1String KeyMDate;
    static const QLatin1String KeyIcon;
    static const QLatin1String KeyDatestamp;
    static const QLatin1String KeySize;
    static const QLatin1String KeyLocalEditAvailable;
    static const QLatin1String KeyIsLocal;

private:
    bool isInsideLexically(const QString &cleanPath) const;
    bool staysInside(const QString &cleanPath) const;

    QString displayName_;
    QString id_;
    QString path_;
    bool writable_ = false;
    // path_ cleaned (no trailing "/" except for "/" itself), and with one trailing "/".
    QString cleanRoot_;
    QString rootWithSlash_;
};
