#pragma once

#include <QString>

// A file being written in the folder it is meant for, without a name there
// until it is complete: an interrupted transfer (even a killed agent) leaves no
// partial file behind, and placing it is one step of the file system. Where the
// file system offers no unnamed files, it is written under a hidden random name
// in the same folder and removed when it is not placed.
class FSTransferFile
{
public:
    // Opens a new empty file in directory with permissions mode (less the umask).
    explicit FSTransferFile(const QString &directory, int mode = 0666);
    ~FSTransferFile();
    FSTransferFile(const FSTransferFile &) = delete;
    FSTransferFile &operator=(const FSTransferFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The open file's descriptor, for writing.
    int handle() const { return fd_; }
    // Writes all of data; false on any error.
    bool write(const char *data, qint64 size);
    // Flushes the content to the disk, before a source goes for good.
    bool sync();

    // Gives the file the name path; fails when path exists.
    bool placeNew(const QString &path);
    // Gives the file the name path, replacing an existing file in one step.
    bool placeOver(const QString &path);

    // Opens path for reading when it is a regular file (following links);
    // -1 otherwise. Never blocks on a FIFO or a device.
    static int openRegularFile(const QString &path, qint64 *size = nullptr);

private:
    // Links the unnamed file under path; false when path exists.
    bool linkAs(const QString &path);
    QString hiddenNameBeside(const QString &path) const;

    QString directory_;
    QString namedPath_; // only when unnamed files are not available
    int fd_ = -1;
    bool placed_ = false;
};
