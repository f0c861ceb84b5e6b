/*
 * Shows a word-wrapped label above a progress bar and passes description and progress updates
 * through to them. Escape is swallowed.
 */
#include "simpletransferdialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SimpleTransferDialog::SimpleTransferDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , description_(new QLabel(this))
    , progress_(new QProgressBar(this))
{
    setWindowTitle(tr("Downloading"));
    description_->setObjectName(QStringLiteral("description"));
    description_->setWordWrap(true);
    progress_->setObjectName(QStringLiteral("progress"));
    // Starts at 0 of 100, the scale on which FileDownloader's percent progress arrives.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(description_);
    layout->addWidget(progress_);
    setMinimumWidth(360);
}

void SimpleTransferDialog::setDescription(const QString &description)
{
    description_->setText(description);
}

QString SimpleTransferDialog::description() const
{
    return description_->text();
}

void SimpleTransferDialog::updateProgress(int current, int total)
{
    // A total of 0 gives the range 0 to 0, which QProgressBar draws as busy. A later call with a
    // total of 100 brings back the percent bar.
    progress_->setRange(0, total);
    progress_->setValue(current);
}

void SimpleTransferDialog::keyPressEvent(QKeyEvent *event)
{
    // The transfer cannot be cancelled, so Escape does not hide its progress.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
