#pragma once

#include <QMutex>
#include <QObject>
#include <QUrl>

class Corvane;

// The account that a file-services list serves, as the worker threads that
// answer requests may read it. The account itself lives on the GUI thread,
// which may move its server URL or delete it while a request runs; this keeps
// a copy of the URL and forgets the account when it goes, both under a lock.
class FSAccountLink : public QObject
{
    Q_OBJECT

public:
    explicit FSAccountLink(Corvane *account, QObject *parent = nullptr);

    // The account, or null once it is gone. Only the GUI thread may use it
    // beyond passing it on.
    Corvane *account() const;
    // The account's server URL as last set; empty once the account is gone.
    QUrl serverUrl() const;

private:
    void update(Corvane *account);

    mutable QMutex mutex_;
    Corvane *account_ = nullptr;
    QUrl serverUrl_;
};
