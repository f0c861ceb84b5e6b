/*
 * Builds a modal transfer window and drives it from queued signals. startedTransfer() resets and
 * shows it and follows the new worker's progress. fsProgressUpdate() moves the bar and
 * changeText() sets the status. transferError() shows the message with a Close button.
 * transferFinished() hides the window unless an error is showing, which stays until Close calls
 * hideWindow(). The accessors at the end read the widgets' state.
 */
#include "fileservices/fstransferwindow.h"

#include "fileservices/fsfileutilitieseventer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcFSTransferWindow, "FSTransferWindow", QtWarningMsg)

FSTransferWindow::FSTransferWindow(QWidget *parent) : QWidget(parent)
{
    // Both types must be registered before they can travel in queued connections.
    qRegisterMetaType<StringToIntMap>("StringToIntMap");
    qRegisterMetaType<CopyWorker *>("CopyWorker*");

    auto *layout = new QVBoxLayout(this);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    progress_ = new QProgressBar(this);
    // The value 24 is only an initial value; showReset() sets 0 before every transfer.
    progress_->setValue(24);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto *row = new QHBoxLayout;
    row->addStretch();
    close_ = new QPushButton(tr("Close"), this);
    close_->hide();
    row->addWidget(close_);
    layout->addLayout(row);

    setWindowTitle(tr("Transferring files..."));
    setWindowModality(Qt::ApplicationModal);
    resize(400, 165);
    setCursor(Qt::WaitCursor);
    // CustomizeWindowHint with only the title hint leaves no close or minimize buttons, so a
    // running transfer cannot be dismissed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // Queued: the relay and the workers raise their events on other threads.
    FSFileUtilitiesEventer *eventer = FSFileUtilitiesEventer::instance();
    connect(eventer, &FSFileUtilitiesEventer::startedTransfer, this,
            &FSTransferWindow::startedTransfer, Qt::QueuedConnection);
    connect(eventer, &FSFileUtilitiesEventer::transferFinished, this,
            &FSTransferWindow::transferFinished, Qt::QueuedConnection);
    connect(eventer, &FSFileUtilitiesEventer::changeText, this, &FSTransferWindow::changeText,
            Qt::QueuedConnection);
    connect(eventer, &FSFileUtilitiesEventer::transferError, this, &FSTransferWindow::transferError,
            Qt::QueuedConnection);
    connect(close_, &QPushButton::clicked, this, &FSTransferWindow::hideWindow);
}

void FSTransferWindow::showReset()
{
    progress_->setMaximum(100);
    progress_->setValue(0);
    show();
    raise();
}

void FSTransferWindow::startedTransfer(QString, CopyWorker *worker)
{
    qCDebug(lcFSTransferWindow) << "FSTransferWindow::startedTransfer";
    close_->hide();
    setCursor(Qt::WaitCursor);
    showReset();
    // The worker is deleted on this thread, after this start has been
    // delivered, so it is alive here; a QPointer covers the rest.
    if (worker_)
        disconnect(worker_, nullptr, this, nullptr);
    worker_ = worker;
    if (worker_)
        connect(worker_, &CopyWorker::progressUpdated, this, &FSTransferWindow::fsProgressUpdate,
                Qt::QueuedConnection);
}

void FSTransferWindow::fsProgressUpdate(StringToIntMap progress)
{
    if (progress.isEmpty())
        return;
    // Each file counts up to 100. For example, {a: 50, b: 100} gives a maximum of 200 and a value
    // of 150, which is 75%. An empty map is ignored so the maximum never becomes 0.
    int sum = 0;
    for (const int percentage : qAsConst(progress))
        sum += percentage;
    progress_->setMaximum(100 * progress.size());
    progress_->setValue(sum);
}

void FSTransferWindow::changeText(QString text)
{
    status_->setText(text);
}

void FSTransferWindow::transferError(QString errorResponse)
{
    // Dropping the wait cursor signals that the transfer is over.
    unsetCursor();
    status_->setText(errorResponse);
    close_->show();
    // An error can arrive before any start, so the window is shown then.
    if (!isVisible())
        showReset();
}

void FSTransferWindow::transferFinished()
{
    // An error stays until the user closes it.
    if (close_->isVisible())
        return;
    hideWindow();
}

void FSTransferWindow::hideWindow()
{
    hide();
    status_->clear();
    close_->hide();
}

int FSTransferWindow::progressValue() const
{
    return progress_->value();
}

int FSTransferWindow::progressMaximum() const
{
    return progress_->maximum();
}

QString FSTransferWindow::statusText() const
{
    return status_->text();
}

bool FSTransferWindow::closeButtonShown() const
{
    // isHidden() reflects hide() on the button itself, so the answer holds even while the window
    // is hidden.
    return !close_->isHidden();
}
