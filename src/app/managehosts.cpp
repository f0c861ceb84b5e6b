/*
 * Fills a dialog's table from the registry's configured servers and turns the Add, Edit and Delete
 * buttons into registry calls. The table is never edited in place: each add, update or removal
 * goes to the registry, and its configuredHostsChanged signal calls hostsChanged(), which rebuilds
 * every row from scratch. A hidden column carries each row's preconfigured mark.
 * updateButtonState() and removeNetworks() read that mark, and the same titles go to EditNetwork
 * as reserved names. Add and Edit open a window-modal EditNetwork and touch the registry only in
 * its accepted() handler.
 */
#include "managehosts.h"

#include "app/editnetwork.h"
#include "accounts/configuredhost.h"
#include "accounts/corvanemanager.h"
#include "platform/securebytes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcManageHosts, "ManageHosts", QtWarningMsg)

namespace {
// A check mark that the user can select but not toggle.
QTableWidgetItem *checkItem(bool checked)
{
    auto *item = new QTableWidgetItem;
    // Without Qt::ItemIsUserCheckable the check state set below is shown, but clicks cannot change
    // it. Without Qt::ItemIsEditable no cell editor opens.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem *textItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Callers pass the registry as parent, so the registry's object tree owns the new host. The
// plaintext password exists here only as a local QString, which is wiped as soon as SecureBytes
// holds its bytes.
ConfiguredHost *hostFromDialog(const EditNetwork &dialog, QObject *parent)
{
    QString password = dialog.password();
    auto *host = new ConfiguredHost(dialog.address(), dialog.username(),
                                    SecureBytes::fromUtf8(password), dialog.autologin(), parent);
    SecureBytes::wipe(password);
    return host;
}
} // namespace

ManageHosts::ManageHosts(CorvaneManager *registry, QWidget *parent)
    : QDialog(parent), registry_(registry)
{
    setWindowTitle(tr("Manage Servers"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName(QStringLiteral("hostsTable"));
    // Four labels for ColumnCount columns; the hidden preconfigured column gets an empty one.
    table_->setHorizontalHeaderLabels({tr("Auto"), tr("Name"), tr("Server"), QString()});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setShowGrid(true);
    table_->setSortingEnabled(true);
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setColumnHidden(PreconfiguredColumn, true);
    table_->setColumnWidth(AutoColumn, 50);
    table_->setColumnWidth(NameColumn, 150);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(ServerColumn, QHeaderView::Stretch);
    // Sorting stays on, but the rows keep the order they are inserted in until
    // the user clicks a header.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    addButton_ = new QPushButton(tr("Add"), this);
    addButton_->setObjectName(QStringLiteral("addButton"));
    editButton_ = new QPushButton(tr("Edit"), this);
    editButton_->setObjectName(QStringLiteral("editButton"));
    deleteButton_ = new QPushButton(tr("Delete"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    closeButton_ = new QPushButton(tr("Close"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(editButton_);
    buttons->addWidget(deleteButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(480, 300);

    // The first fill happens here. Every later fill comes from the registry's
    // configuredHostsChanged.
    hostsChanged();

    // registry_ is a QPointer, so a missing or deleted registry leaves an empty table and makes
    // Add, Edit and Delete return at once.
    if (registry_)
        connect(registry_, &CorvaneManager::configuredHostsChanged, this,
                &ManageHosts::hostsChanged);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &ManageHosts::updateButtonState);
    // The double-click goes through the Edit button's click(), which does nothing while the button
    // is disabled. Preconfigured rows therefore cannot be opened this way either.
    connect(table_, &QTableWidget::itemDoubleClicked, editButton_, &QPushButton::click);
    connect(addButton_, &QPushButton::clicked, this, &ManageHosts::addNetwork);
    connect(editButton_, &QPushButton::clicked, this, &ManageHosts::editNetwork);
    connect(deleteButton_, &QPushButton::clicked, this, &ManageHosts::removeNetworks);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    // Both stay off until the user selects a row.
    editButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
}

void ManageHosts::hostsChanged()
{
    qCDebug(lcManageHosts) << "ManageHosts::hostsChanged";
    // Inserting rows into a sorted table would move them while they are filled.
    const bool sorting = table_->isSortingEnabled();
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(0);
    if (registry_) {
        // Each name goes in at the top, so the list ends up in descending order
        // until the user sorts it.
        const QStringList titles = registry_->configuredHostTitles();
        // Titles whose host lookup returns null get no row.
        for (const QString &title : titles) {
            const ConfiguredHost *host = registry_->configuredHost(title);
            if (!host)
                continue;
            // With titles A, B, C the loop inserts A, then B above it, then C on top, so the rows
            // read C, B, A.
            table_->insertRow(0);
            table_->setItem(0, AutoColumn, checkItem(host->autoConnect()));
            table_->setItem(0, NameColumn, textItem(title));
            table_->setItem(0, ServerColumn, textItem(host->url()));
            table_->setItem(0, PreconfiguredColumn, checkItem(host->isPreconfigured()));
        }
    }
    // Turning sorting back on re-sorts by the current sort indicator, if the user has set one.
    table_->setSortingEnabled(sorting);
    updateButtonState();
}

void ManageHosts::updateButtonState()
{
    qCDebug(lcManageHosts) << "ManageHosts::updateButtonState";
    // With row selection, selectedItems() yields one item per visible cell, so a single selected
    // row gives three items. The set reduces them to distinct rows.
    QSet<int> rows;
    bool locked = false;
    const QList<QTableWidgetItem *> selected = table_->selectedItems();
    for (const QTableWidgetItem *item : selected) {
        rows.insert(item->row());
        // The hidden column's item is looked up by row rather than taken from the selection.
        const QTableWidgetItem *mark = table_->item(item->row(), PreconfiguredColumn);
        if (mark && mark->checkState() == Qt::Checked)
            locked = true;
    }
    // Edit needs exactly one row; one preconfigured row in the selection locks both buttons.
    editButton_->setEnabled(rows.size() == 1 && !locked);
    deleteButton_->setEnabled(!rows.isEmpty() && !locked);
}

void ManageHosts::addNetwork()
{
    qCDebug(lcManageHosts) << "ManageHosts::addNetwork";
    if (!registry_)
        return;
    // Window-modal over this list, without a nested event loop: the answer
    // arrives through accepted().
    auto *dialog = new EditNetwork(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setReservedNames(preconfiguredTitles());
    connect(dialog, &QDialog::accepted, this, [this, dialog]() {
        // registry_ is checked again because the registry may have been deleted while the dialog
        // was open. The dialog deletes itself on close, after accepted() has run this handler.
        if (registry_)
            registry_->addHost(dialog->name(), hostFromDialog(*dialog, registry_));
    });
    dialog->open();
}

void ManageHosts::editNetwork()
{
    qCDebug(lcManageHosts) << "ManageHosts::editNetwork";
    if (!registry_)
        return;
    const QList<QTableWidgetItem *> selected = table_->selectedItems();
    if (selected.isEmpty())
        return;
    // With single selection every selected item shares one row, so the first one is enough. The
    // name is read from that row's name column, whichever cell was selected.
    const QTableWidgetItem *nameItem = table_->item(selected.first()->row(), NameColumn);
    if (!nameItem)
        return;
    // Captured by value below, so updateHost() gets the title the dialog started from, even after
    // the table has been refilled.
    const QString previousTitle = nameItem->text();
    const ConfiguredHost *host = registry_->configuredHost(previousTitle);
    // Matches the disabled Edit button; this guards the call paths that bypass the button.
    if (!host || host->isPreconfigured())
        return;

    auto *dialog = new EditNetwork(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setReservedNames(preconfiguredTitles());
    dialog->setAddress(host->url());
    dialog->setName(previousTitle);
    dialog->setUsername(host->username());
    // The plaintext copy made for the dialog's field is wiped once the dialog has its own.
    QString password = host->password().toUtf8String();
    dialog->setPassword(password);
    SecureBytes::wipe(password);
    dialog->setAutologin(host->autoConnect());
    connect(dialog, &QDialog::accepted, this, [this, dialog, previousTitle]() {
        if (registry_)
            registry_->updateHost(previousTitle, dialog->name(),
                                  hostFromDialog(*dialog, registry_));
    });
    dialog->open();
}

QStringList ManageHosts::preconfiguredTitles() const
{
    // Empty when there is no registry.
    QStringList titles;
    if (!registry_)
        return titles;
    const QStringList all = registry_->configuredHostTitles();
    for (const QString &title : all) {
        const ConfiguredHost *host = registry_->configuredHost(title);
        if (host && host->isPreconfigured())
            titles.append(title);
    }
    return titles;
}

void ManageHosts::removeNetworks()
{
    qCDebug(lcManageHosts) << "ManageHosts::removeNetworks";
    if (!registry_)
        return;
    // Collect first: every removal refills the table.
    QStringList titles;
    const QList<QTableWidgetItem *> selected = table_->selectedItems();
    for (const QTableWidgetItem *item : selected) {
        const int row = item->row();
        const QTableWidgetItem *mark = table_->item(row, PreconfiguredColumn);
        const QTableWidgetItem *nameItem = table_->item(row, NameColumn);
        // Preconfigured rows are skipped here as well, so a selection that includes one still
        // removes only the other rows.
        if (!nameItem || (mark && mark->checkState() == Qt::Checked))
            continue;
        // Every selected cell of a row yields the same name. One row gives three items but only
        // one title.
        if (!titles.contains(nameItem->text()))
            titles.append(nameItem->text());
    }
    for (const QString &title : qAsConst(titles))
        registry_->removeHost(title);
}
