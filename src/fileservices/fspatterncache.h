#pragma once

#include <QMutex>
#include <QRegExp>
#include <QString>

// The compiled pattern of one handler for the current device lists. Patterns are
// built from the device identifiers, which rarely change, while every request
// needs one: the last compilation is kept and reused as long as the lists are the
// same. Callers get their own copy, which shares the compiled form, so matches on
// different threads do not interfere.
class FSPatternCache
{
public:
    // The pattern that build(all, writable) gives, compiled once per pair of lists.
    template <typename Builder>
    QRegExp get(const QString &all, const QString &writable, Builder build)
    {
        QMutexLocker locker(&mutex_);
        if (!valid_ || all != all_ || writable != writable_) {
            regExp_ = QRegExp(build(substitute(all), substitute(writable)), Qt::CaseSensitive,
                              QRegExp::RegExp);
            all_ = all;
            writable_ = writable;
            valid_ = true;
        }
        return regExp_;
    }

    // An empty alternation would match an empty identifier; it becomes a group that
    // never matches.
    static QString substitute(const QString &alternation);

private:
    QMutex mutex_;
    bool valid_ = false;
    QString all_;
    QString writable_;
    QRegExp regExp_;
};
