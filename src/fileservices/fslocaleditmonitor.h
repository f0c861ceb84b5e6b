#pragma once

#include "fileservices/fstransferaccess.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class Corvane;
class QFileSystemWatcher;
class QTimer;
class QWebEngineProfile;

// One local copy of a server file opened for editing, watched on the local-edit
// manager's thread. Each save (re)starts a quiet period of five seconds; when
// it ends the copy is uploaded to its server folder. The edit stays pending
// until an upload succeeded: a failed one is tried again after a while and at
// the next save. Editors that save by writing a new file and renaming it over
// the old one end a watch on the file, so the folder is watched as well and
// the file's watch renewed after every change.
class FSLocalEditMonitor : public QObject
{
    Q_OBJECT

public:
    static const int QuietPeriodMs = 5000;
    static const int RetryDelayMs = 30000;

    // account and profile give the current cookies at upload time (on the GUI
    // thread; the account's current profile once profile has gone); without a
    // profile at the start, access is used as it is.
    FSLocalEditMonitor(const QString &localFile, const QString &uploadUrl,
                       QFileSystemWatcher *watcher, const FSTransferAccess &access,
                       Corvane *account, QWebEngineProfile *profile, QObject *parent);
    ~FSLocalEditMonitor() override;

    QString localFile() const { return localFile_; }
    QString uploadUrl() const { return uploadUrl_; }
    // Whether the copy holds edits not uploaded yet; any thread.
    bool isUploadPending() const;
    // Marks the copy as edited, as a change would (a copy found changed when
    // it is opened again after a restart).
    void markPending();

    // Quiet period and retry delay, shortened by tests.
    static void setDelaysForTesting(int quietMs, int retryMs);

signals:
    void terminateMonitor();
    // An upload ended; uploaded tells whether the server took the copy as it
    // was when signature (see signature()) was taken.
    void uploadFinished(QString localFile, bool uploaded, QString signature);

public slots:
    void stopMonitoring(QString stopPath);
    void fileChanged(QString changedPath);
    void directoryChanged(QString changedPath);
    void quietTimeout();

    // The file's size, modification time and inode, to tell a real change
    // from a notification about something else in its folder; empty when it
    // does not exist.
    static QString signature(const QString &path);

private:
    void changed();
    void upload(const FSTransferAccess &access);
    void watch();

    QString localFile_;
    QString folder_;
    QString uploadUrl_;
    QFileSystemWatcher *watcher_ = nullptr;
    QTimer *timer_ = nullptr;
    FSTransferAccess access_;
    QPointer<Corvane> account_;
    QPointer<QWebEngineProfile> profile_;
    // Whether the cookies come from the account at each upload (a page's
    // request) or are the ones given (no profile: tests, tools).
    bool currentCookies_ = false;
    QString lastSignature_;
    bool uploading_ = false;
    bool changedWhileUploading_ = false;
    mutable QMutex mutex_;
    bool uploadPending_ = false;
};
