#pragma once

#include <QDialog>
#include <QPoint>

class Corvane;
class DownloadHandler;
class DownloadItemWidget;
class QListWidget;
class QListWidgetItem;

// The Downloads window of one account: every download of its browser views,
// one DownloadItemWidget per download, with a context menu to cancel a running
// download and to open, show or clear a finished one. It belongs to the
// account and outlives the account's browser window. GUI thread.
class DownloadManager : public QDialog
{
    Q_OBJECT

public:
    explicit DownloadManager(QWidget *parent = nullptr);

    // The account's manager, made on first use and kept by the account.
    static DownloadManager *of(Corvane *account);

    void addDownload(DownloadHandler *download);
    void cancelAll();
    int activeCount() const;
    QListWidget *list() const { return list_; }
    DownloadItemWidget *itemWidget(int row) const;

signals:
    // A download ended and none is running any more.
    void allCompleted();

public slots:
    void menuCancel();
    void menuClear();
    void menuOpen();
    void menuLaunch();
    void customContextMenuRequested(const QPoint &pos);

private:
    // The item the sending menu action was made for.
    QListWidgetItem *actionItem() const;
    DownloadItemWidget *widgetOf(QListWidgetItem *item) const;

    QListWidget *list_ = nullptr;
};
