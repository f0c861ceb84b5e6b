#pragma once

#include <QObject>
#include <QString>

// One file of a transfer, created by its worker (CopyWorker) as a child and
// run on the worker's thread. It reports its progress in percent and, once,
// that it has finished with its outcome.
class CopyTransfer : public QObject
{
    Q_OBJECT

public:
    CopyTransfer(const QString &fileName, QObject *parent);

    QString fileName() const { return fileName_; }
    // Begins the transfer; a local copy runs to its end right here.
    virtual void start() = 0;
    // Stops what is in flight; the transfer then finishes as failed.
    virtual void abort() = 0;

signals:
    void finished(QString filename, bool result);
    void progress(QString filename, int percentage);

protected:
    // Emits progress when done of total makes a new whole percentage; an
    // unknown total (0 or less) changes nothing.
    void reportProgress(qint64 done, qint64 total);
    void finish(bool result);

private:
    QString fileName_;
    int lastPercentage_ = -1;
    bool finished_ = false;
};
