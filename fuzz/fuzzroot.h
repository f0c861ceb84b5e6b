#pragma once

// A local root for the file-services fuzz targets: a small tree in a temporary
// folder with links that stay inside and links that lead out, and the check
// that a path handed out for it lies inside.

#include "fileservices/fslocaldevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace FuzzRoot {

struct Tree
{
    QTemporaryDir temp;
    QString root;
    QString canonicalRoot;
};

inline Tree &tree()
{
    static Tree *made = [] {
        auto *t = new Tree;
        const QString base = t->temp.path();
        QDir(base).mkpath(QStringLiteral("root/a/b"));
        QDir(base).mkpath(QStringLiteral("root/.hidden"));
        QDir(base).mkpath(QStringLiteral("root/with space & +%"));
        QDir(base).mkpath(QStringLiteral("outside"));
        for (const char *name : {"root/a/b/file.txt", "root/a/x.doc", "outside/secret.txt"}) {
            QFile file(base + QLatin1Char('/') + QLatin1String(name));
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        QFile::link(base + QStringLiteral("/root/a"), base + QStringLiteral("/root/inside-link"));
        QFile::link(base + QStringLiteral("/outside"), base + QStringLiteral("/root/out-link"));
        QFile::link(QStringLiteral("../outside/secret.txt"),
                    base + QStringLiteral("/root/a/out-file"));
        QFile::link(QStringLiteral("/nonexistent/nowhere"),
                    base + QStringLiteral("/root/dangling"));
        t->root = base + QStringLiteral("/root");
        t->canonicalRoot = QFileInfo(t->root).canonicalFilePath();
        return t;
    }();
    return *made;
}

// The deepest part of path that exists, resolved through its links.
inline QString resolvedExistingPart(QString path)
{
    while (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists())
            return info.canonicalFilePath();
        if (info.isSymLink()) // a dangling link: where it points is outside anything
            return QString();
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        path.truncate(slash);
    }
    return QString();
}

// Aborts when a non-empty result of the device lies outside its root: by its
// text (cleaned, under the root) or by where its existing part resolves.
inline void checkInside(const FSLocalDevice &device, const QString &result)
{
    if (result.isEmpty())
        return;
    QString root = device.path();
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString plain = result;
    if (plain.endsWith(QLatin1Char('/')))
        plain.chop(1);
    if (plain != root && !plain.startsWith(root + QLatin1Char('/')))
        std::abort();
    if (QDir::cleanPath(plain) != plain || plain.contains(QChar(0)))
        std::abort();
    const QString resolved = resolvedExistingPart(plain);
    const QString canonicalRoot = tree().canonicalRoot;
    if (resolved.isEmpty() && QFileInfo(plain).isSymLink())
        std::abort();
    if (!resolved.isEmpty() && resolved != canonicalRoot &&
        !resolved.startsWith(canonicalRoot + QLatin1Char('/')))
        std::abort();
}

} // namespace FuzzRoot
