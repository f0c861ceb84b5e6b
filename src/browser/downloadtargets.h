#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

// Process-wide registry of the pages whose download replaces a local file: a
// page URL (text) maps to the local file it was opened for. Online editing
// registers its pages; a download started by a registered page takes the entry
// (each is used once). Any thread; every use is under the registry's mutex.
class DownloadTargets
{
public:
    struct Target
    {
        QString fileName;  // the name to save under; empty refuses the download
        QString directory; // empty: the download folder
        bool replace = false;
    };

    static DownloadTargets &instance();

    void registerTarget(const QString &pageUrl, const QString &localPath);
    // Reads and removes the entry of pageUrl; empty when there is none.
    QString take(const QString &pageUrl);

    // Where a download of the page pageUrl with the engine's suggested name goes.
    Target choose(const QString &pageUrl, const QString &suggestedName);
    // The same decision for a registered local path (empty for none).
    static Target targetFor(const QString &localPath, const QString &suggestedName);

private:
    QMutex mutex_;
    QMap<QString, QString> targets_;
};
