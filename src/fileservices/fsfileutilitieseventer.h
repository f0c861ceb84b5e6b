#pragma once

#include <QObject>
#include <QString>

class CopyWorker;

// The process-wide relay of transfer events: any thread raises them, and the
// transfer window on the GUI thread receives them queued.
class FSFileUtilitiesEventer : public QObject
{
    Q_OBJECT

public:
    // The one relay, created on first use (the tray creates it at start).
    static FSFileUtilitiesEventer *instance();

    virtual void raiseStartedTransfer(const QString &srcPath, CopyWorker *worker);
    virtual void raiseTransferFinished();
    virtual void raiseChangeText(const QString &title);
    virtual void raiseTransferError(const QString &errorResponse);

signals:
    void startedTransfer(QString srcPath, CopyWorker *worker);
    void transferFinished();
    void transferFinishedWithURL(QString redirectURL);
    void transferError(QString errorResponse);
    void changeText(QString title);

private:
    FSFileUtilitiesEventer();
};
