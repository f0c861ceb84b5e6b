#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// A small progress window for one transfer, without a close button: it goes
// away when the transfer ends.
class SimpleTransferDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SimpleTransferDialog(QWidget *parent = nullptr);

    void setDescription(const QString &description);
    QString description() const;

public slots:
    // total 0 shows the busy bar.
    void updateProgress(int current, int total);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *description_;
    QProgressBar *progress_;
};
