#pragma once

#include <QList>

// The processes of this machine by parent, read from /proc, for tests that
// watch which processes a program starts and ends.
class ProcessTree
{
public:
    // The processes whose parent is pid, as they are now.
    static QList<qint64> children(qint64 pid);
    // Their children in turn: for the browser engine, the page processes its
    // zygote started.
    static QList<qint64> grandchildren(qint64 pid);
};
