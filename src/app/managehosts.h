#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class CorvaneManager;
class QPushButton;
class QTableWidget;

// The list of configured servers with Add, Edit, Delete and Close. It edits the
// registry's table only; the registry stores it and announces every change,
// which refills this list (and the tray's "Open ..." items).
class ManageHosts : public QDialog
{
    Q_OBJECT

public:
    // Table columns; the last one is hidden and marks preconfigured servers.
    enum Column
    {
        AutoColumn,
        NameColumn,
        ServerColumn,
        PreconfiguredColumn,
        ColumnCount
    };

    explicit ManageHosts(CorvaneManager *registry, QWidget *parent = nullptr);

public slots:
    void addNetwork();
    void removeNetworks();
    void editNetwork();
    void updateButtonState();
    void hostsChanged();

private:
    // The names of the servers that came with the installation.
    QStringList preconfiguredTitles() const;

    QPointer<CorvaneManager> registry_;
    QTableWidget *table_ = nullptr;
    QPushButton *addButton_ = nullptr;
    QPushButton *editButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QPushButton *closeButton_ = nullptr;
};
