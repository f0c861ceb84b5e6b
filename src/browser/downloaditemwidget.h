#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

class DownloadHandler;
class QLabel;
class QProgressBar;
class QTimer;

// One line of the Downloads window: the file's full path, a progress bar (busy
// while the length is unknown) and a status text with the speed and the time
// left, refreshed every second while the download runs. GUI thread.
class DownloadItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadItemWidget(DownloadHandler *handler, QWidget *parent = nullptr);

    DownloadHandler *handler() const { return handler_; }
    bool isCompleted() const { return completed_; }
    QString statusText() const;
    QString nameText() const;
    QProgressBar *progressBar() const { return progressBar_; }

    // "%i Gb", "%i Mb", "%i Kb" or "%i bytes", whole numbers.
    static QString sizeText(qint64 bytes);
    // format with each "%s", "%i" or "%d" replaced by the next argument in
    // order and "%%" by "%": a translated format cannot read past its arguments.
    static QString formatted(const QString &format, const QStringList &arguments);
    // The running status: time left and speed from the bytes got after
    // elapsedMs; empty when nothing can be said yet.
    static QString remainingText(qint64 got, qint64 total, qint64 elapsedMs);

public slots:
    void received(int percent);
    void completed(bool cancelled);
    void updateEta();

private:
    QPointer<DownloadHandler> handler_;
    QLabel *name_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QLabel *status_ = nullptr;
    int percent_ = 0;
    QElapsedTimer elapsed_;
    QTimer *timer_ = nullptr;
    bool completed_ = false;
};
