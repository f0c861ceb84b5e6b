/*
 * Builds the Downloads dialog around a list whose rows each hold a DownloadItemWidget, and runs
 * the list's context menu. addDownload adds one row per handler and re-counts the running rows
 * after each completion, emitting allCompleted when none is left. The context menu stores the
 * clicked point in each action's data, and the menu slots find the row again from it through
 * sender() in actionItem, so those slots act only when a menu action calls them. Every row lookup
 * goes through widgetOf, which accepts a null item and a row without a DownloadItemWidget.
 */
#include "browser/downloadmanager.h"

#include "browser/downloadhandler.h"
#include "browser/downloaditemwidget.h"
#include "accounts/corvane.h"
#include "fileservices/fsfileviewlocalhandler.h"
#include "platform/desktoplauncher.h"
#include "platform/uistrings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDownloadManager, "DownloadManager", QtWarningMsg)

DownloadManager::DownloadManager(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Downloads"));
    auto *layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("downloadList"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // With a custom menu policy the list emits its position in viewport coordinates, which itemAt
    // reads directly and the popup maps to global ones.
    connect(list_, &QListWidget::customContextMenuRequested, this,
            &DownloadManager::customContextMenuRequested);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(520, 360);
}

// A null account gets no manager; otherwise the one stored on the account is reused if it is a
// DownloadManager.
DownloadManager *DownloadManager::of(Corvane *account)
{
    if (!account)
        return nullptr;
    if (auto *manager = qobject_cast<DownloadManager *>(account->downloads()))
        return manager;
    // Made without a parent, so deleting a browser window does not delete it; the account keeps it
    // from here on.
    auto *manager = new DownloadManager;
    account->setDownloads(manager);
    return manager;
}

void DownloadManager::addDownload(DownloadHandler *download)
{
    if (!download)
        return;
    // The item's constructor appends it to list_, and the size hint is copied so the row is as
    // tall as the widget.
    auto *item = new QListWidgetItem(list_);
    auto *widget = new DownloadItemWidget(download, list_);
    item->setSizeHint(widget->sizeHint());
    list_->setItemWidget(item, widget);
    // Counts the rows again on every completion instead of keeping a tally, so rows cleared or
    // added in the meantime are counted as they stand.
    connect(download, &DownloadHandler::completed, this, [this] {
        if (activeCount() == 0)
            emit allCompleted();
    });
}

DownloadItemWidget *DownloadManager::widgetOf(QListWidgetItem *item) const
{
    // Returns null for a null item and for a row whose widget is not a DownloadItemWidget.
    return item ? qobject_cast<DownloadItemWidget *>(list_->itemWidget(item)) : nullptr;
}

DownloadItemWidget *DownloadManager::itemWidget(int row) const
{
    return widgetOf(list_->item(row));
}

void DownloadManager::cancelAll()
{
    // Skips rows whose handler is already gone (the QPointer in the widget reads null) and
    // finished ones, so cancel reaches only running downloads.
    for (int row = 0; row < list_->count(); ++row) {
        DownloadItemWidget *widget = itemWidget(row);
        if (widget && widget->handler() && !widget->handler()->isCompleted())
            widget->handler()->cancel();
    }
}

// Zero on an empty list or when every row is finished or has lost its handler.
int DownloadManager::activeCount() const
{
    int count = 0;
    for (int row = 0; row < list_->count(); ++row) {
        DownloadItemWidget *widget = itemWidget(row);
        if (widget && widget->handler() && !widget->handler()->isCompleted())
            ++count;
    }
    return count;
}

void DownloadManager::customContextMenuRequested(const QPoint &pos)
{
    // A click on empty space finds no item, so no menu appears.
    QListWidgetItem *item = list_->itemAt(pos);
    DownloadItemWidget *widget = widgetOf(item);
    if (!widget)
        return;
    // The menu deletes itself once it closes, so each request builds a fresh one.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action carries the click point; the menu is non-blocking, so the row is found again
    // from that point only when the action fires.
    const auto add = [this, menu, pos](const char *key, void (DownloadManager::*slot)()) {
        QAction *action = menu->addAction(UiStrings::text(QLatin1String(key)));
        action->setData(pos);
        connect(action, &QAction::triggered, this, slot);
    };
    // A running download offers only Cancel; a finished one, or one whose handler is gone, offers
    // launch, open folder and clear.
    if (widget->handler() && !widget->handler()->isCompleted()) {
        add("menuCancel", &DownloadManager::menuCancel);
    } else {
        add("menuLaunchDownload", &DownloadManager::menuLaunch);
        add("menuOpenDownloads", &DownloadManager::menuOpen);
        add("menuClear", &DownloadManager::menuClear);
    }
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

QListWidgetItem *DownloadManager::actionItem() const
{
    // sender() is null on a direct call, which gives a null item, so every menu slot does nothing
    // then.
    const auto *action = qobject_cast<const QAction *>(sender());
    return action ? list_->itemAt(action->data().toPoint()) : nullptr;
}

void DownloadManager::menuCancel()
{
    DownloadItemWidget *widget = widgetOf(actionItem());
    if (widget && widget->handler())
        widget->handler()->cancel();
}

void DownloadManager::menuLaunch()
{
    DownloadItemWidget *widget = widgetOf(actionItem());
    if (!widget || !widget->handler())
        return;
    // A file moved or deleted since the download leaves the action without effect.
    const QFileInfo file(widget->handler()->filePath());
    if (!file.exists())
        return;
    // Opening a download never runs it: a program, a script or a launcher
    // shows in its folder instead.
    if (FSFileViewLocalHandler::wouldRunAProgram(file)) {
        qCWarning(lcDownloadManager).noquote()
            << QStringLiteral("Not opening %1: it would run a program").arg(file.fileName());
        DesktopLauncher::openLocalPath(file.absolutePath());
        return;
    }
    DesktopLauncher::openLocalPath(file.absoluteFilePath());
}

void DownloadManager::menuOpen()
{
    // Falls back to the download folder when the row has no handler or no file path.
    QString folder = DownloadHandler::downloadFolder();
    // A download of online editing lives beside its document.
    if (DownloadItemWidget *widget = widgetOf(actionItem())) {
        if (widget->handler() && !widget->handler()->filePath().isEmpty())
            folder = QFileInfo(widget->handler()->filePath()).absolutePath();
    }
    DesktopLauncher::openLocalPath(folder);
}

void DownloadManager::menuClear()
{
    QListWidgetItem *item = actionItem();
    if (!item)
        return;
    DownloadItemWidget *widget = widgetOf(item);
    // takeItem removes the row and hands over the item, which is deleted here; the widget and a
    // finished handler are deleted later, after the menu's signal has returned.
    delete list_->takeItem(list_->row(item));
    if (widget) {
        // A finished download is of no use once it is off the list.
        if (widget->handler() && widget->handler()->isCompleted())
            widget->handler()->deleteLater();
        widget->deleteLater();
    }
}
