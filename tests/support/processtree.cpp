/*
 * Finds a process's children and grandchildren by scanning the numeric directories in /proc and
 * reading each one's parent pid from its stat file. Each call is a fresh snapshot, and a process
 * whose stat file cannot be opened, for example one that has just ended, is skipped.
 */
#include "support/processtree.h"

#include <QDir>
#include <QFile>
#include <QStringList>

QList<qint64> ProcessTree::children(qint64 pid)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 candidate = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the command name, which may hold blanks: state, parent.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        // Splitting at the last ")" leaves state and then parent, so "1234 (a b) S 42 ..." gives
        // "S" and "42", and 1234 counts as a child of 42.
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            found.append(candidate);
    }
    return found;
}

QList<qint64> ProcessTree::grandchildren(qint64 pid)
{
    QList<qint64> found;
    const QList<qint64> direct = children(pid);
    // Only two levels are searched; deeper descendants are not included.
    for (qint64 child : direct)
        found += children(child);
    return found;
}
