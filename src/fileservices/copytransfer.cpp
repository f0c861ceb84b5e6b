/*
 * Shared base of file transfers: it throttles progress to whole-percent changes and makes sure the
 * outcome is emitted once.
 */
#include "fileservices/copytransfer.h"

CopyTransfer::CopyTransfer(const QString &fileName, QObject *parent)
    : QObject(parent), fileName_(fileName)
{}

void CopyTransfer::reportProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    // For example, 512 of 1000 gives 51; a done above total is clamped to 100.
    const int percentage = int(qBound<qint64>(0, done * 100 / total, 100));
    if (percentage == lastPercentage_)
        return;
    lastPercentage_ = percentage;
    emit progress(fileName_, percentage);
}

void CopyTransfer::finish(bool result)
{
    // Later calls, for example an abort after completion, emit nothing.
    if (finished_)
        return;
    finished_ = true;
    emit finished(fileName_, result);
}
