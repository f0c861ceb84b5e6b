#pragma once

#include "fileservices/fstransferaccess.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class Corvane;
class FSLocalEditMonitor;
class QFileSystemWatcher;
class QThread;
class QWebEngineProfile;

// Local copies of server files opened from the server's pages, for viewing
// (in the view folder, never uploaded) or editing (in the edit folder, each
// watched by a FSLocalEditMonitor and uploaded after every save). One per
// process, living on a thread of its own with the watcher shared by all
// monitors. A copy holding edits that have not reached the server is never
// deleted or replaced by a new download, also not after a restart of the
// agent: which copies were last in step with the server is kept in the edit
// folder.
class FSLocalEditManager : public QObject
{
    Q_OBJECT

public:
    // The manager, created with its thread on first use (any thread).
    static FSLocalEditManager *instance();
    // Ends the manager's thread; monitors stop. At the application's end.
    static void shutdown();

    // <data>/ledownload and <data>/leview, created on first use, without a
    // trailing "/".
    static QString editFolder();
    static QString viewFolder();

    // Opens names of the server folder folderUrl (its get URL, ending with
    // "/") from the local folder localSubPath (relative, already contained)
    // of the view or the edit folder, downloading what is not there or not
    // edited, and answers with the per-name results. Runs on the caller's
    // thread, never the GUI thread or the manager's.
    QByteArray openFiles(const FSTransferAccess &access, Corvane *account,
                         QWebEngineProfile *profile, const QString &folderUrl,
                         const QStringList &names, const QString &localSubPath, bool isView);

    // How an opened local copy reaches the desktop; the default asks the
    // desktop on the GUI thread. Tests install one that records.
    using Opener = std::function<void(const QUrl &url)>;
    static void setOpenerForTesting(Opener opener);
    // Whether a local copy of server content may be handed to the desktop:
    // documents, pictures, sound and video, never anything that would run.
    static bool isSafeToOpen(const QString &path);

    // Whether a monitor watches localFile and its upload is pending; any thread.
    bool isUploadPending(const QString &localFile);
    // The files watched now; any thread.
    QStringList monitoredFiles();

public slots:
    void doWork();
    void addMonitor(QString uploadUrl, QString localFile, FSTransferAccess access, Corvane *account,
                    QWebEngineProfile *profile, bool pending);
    void removeMonitor(QString localFile);
    void terminateMonitor();

private:
    FSLocalEditManager();
    // Runs call on the manager's thread and waits for it.
    void runHere(const std::function<void()> &call);
    void uploadFinished(QString localFile, bool uploaded, QString signature);
    FSLocalEditMonitor *monitor(const QString &localFile) const;
    // Hands localFile to the desktop, counting in opened.
    void open(const QString &localFile, int *opened) const;
    static const int MaxOpenedPerRequest = 10;

    QThread *thread_ = nullptr;
    QFileSystemWatcher *watcher_ = nullptr;
    QList<FSLocalEditMonitor *> monitors_;
};
