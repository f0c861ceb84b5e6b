#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWebEngineDownloadItem;

// One download of a browser view written to disk. open() chooses the file
// (a unique name in the download folder, or the registered local file in
// replace mode) and accepts the engine's download there; it must run inside
// the engine's download request. The engine writes the bytes; the handler
// reports the percentage and the end, removes what a cancelled or failed
// download left, and in replace mode puts the finished file in place of the
// old one (which is backed up first). GUI thread.
class DownloadHandler : public QObject
{
    Q_OBJECT

public:
    // fileName is the engine's suggested name (any text a page sent);
    // targetDirectory empty means the download folder.
    DownloadHandler(QWebEngineDownloadItem *item, const QString &fileName, qint64 contentLength,
                    const QString &targetDirectory, bool replace, QObject *parent = nullptr);
    ~DownloadHandler() override;

    // Creates the target file and starts the download into it; false refuses it.
    virtual bool open();
    // The running download that item belongs to, if any.
    static DownloadHandler *forItem(QWebEngineDownloadItem *item);
    // The engine asks again for a download it restarts: into the same file.
    void resume(QWebEngineDownloadItem *item);
    virtual qint64 bytesReceived() const;
    virtual qint64 contentLength() const;
    // The full path of the document the download makes.
    virtual QString targetPath() const;
    virtual QString filePath() const;
    virtual bool isCompleted() const;
    // Stops the download; completed(true) follows.
    virtual void cancel();
    // Removes the partial file when discard is true.
    virtual void discard(bool discard);
    virtual int percent() const;
    bool isCancelled() const { return cancelRequested_; }
    // The download ended without its document: cut off, refused by the disk,
    // or the finished file could not take the old one's place.
    bool isFailed() const { return failed_; }
    bool isReplacing() const { return replace_; }
    // The copy of the replaced document, once made.
    QString backupPath() const { return backupPath_; }

    // The desktop's download folder ("~/Downloads" when it names none), created
    // when missing.
    static QString downloadFolder();
    // A file name made from a page's suggestion: one path segment, no control
    // characters, no leading dots, at most 255 bytes; "download" when nothing
    // is left.
    static QString safeFileName(const QString &suggested);
    // directory/name, or the first of "base(1).suffix", "base(2).suffix", ...
    // that does not exist.
    static QString uniquePath(const QString &directory, const QString &name);
    static int percentOf(qint64 received, qint64 length);

    // Puts from in place of to in one step; tests make it fail.
    using Renamer = std::function<bool(const QString &from, const QString &to)>;
    static void setRenamerForTesting(Renamer renamer);

signals:
    void received(int percent);
    void completed(bool cancelled);

private:
    void progress(qint64 bytes, qint64 total);
    void finished();
    void stateChanged(int state);
    bool replaceTarget();

    QString fileName_;
    qint64 contentLength_ = -1;
    qint64 bytesReceived_ = 0;
    // Where the engine writes: the target itself, or in replace mode a
    // temporary file beside it.
    QString writePath_;
    QString filePath_;
    QString target_;
    bool cancelRequested_ = false;
    QPointer<QWebEngineDownloadItem> item_;
    bool replace_ = false;
    bool completed_ = false;
    bool failed_ = false;
    QString backupPath_;
};
