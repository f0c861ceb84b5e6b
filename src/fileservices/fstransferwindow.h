#pragma once

#include "fileservices/copyworker.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The small window that shows a running transfer: the average progress over
// its files and a status line, or an error with a Close button. Driven only by
// the relay's events (FSFileUtilitiesEventer) and the running worker's
// progress, queued to the GUI thread, so any thread may transfer. One per
// process, created by the tray at start and never destroyed before the end.
class FSTransferWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FSTransferWindow(QWidget *parent = nullptr);

    // Resets the bar and shows the window.
    virtual void showReset();

    // For tests: the bar's value and maximum, the status text and whether
    // Close shows.
    int progressValue() const;
    int progressMaximum() const;
    QString statusText() const;
    bool closeButtonShown() const;

public slots:
    void startedTransfer(QString srcPath, CopyWorker *worker);
    void transferFinished();
    void fsProgressUpdate(StringToIntMap progress);
    void changeText(QString text);
    void transferError(QString errorResponse);
    void hideWindow();

private:
    QProgressBar *progress_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *close_ = nullptr;
    // The worker whose progress shows; it may be gone by the time its start
    // arrives here, and a later one replaces it.
    QPointer<CopyWorker> worker_;
};
