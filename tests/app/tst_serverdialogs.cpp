/*
 * Exercises the server editor (EditNetwork) on its own, and the server list (ManageHosts) over a
 * registry that init rebuilds with three hosts: b with user, password and automatic login, a with
 * none of these, and c, which the tests treat as preconfigured and locked. Editor tests check how
 * a typed address is split into field text, secure flag and full address, when OK is enabled, and
 * that invalid addresses and reserved names keep the dialog open behind a warning. List tests open
 * ManageHosts through openManageHosts, find its widgets by object name, drive them by clicks, then
 * read back both the table and the registry.
 */
#include "accounts/configuredhost.h"
#include "accounts/corvanemanager.h"
#include "app/editnetwork.h"
#include "app/managehosts.h"
#include "platform/securebytes.h"
#include "platform/uistrings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Screenshots for a person to look at, beside the test programs.
void keepScreenshot(QWidget *widget, const QString &name)
{
    // Screenshots go to an artefacts folder next to the test executable, created when missing; the
    // result of save is not checked, so a failed save never fails a test.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    // A row without an item in the column contributes an empty string, so the list length always
    // equals the row count.
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

int rowOf(const QTableWidget *table, const QString &name)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        // Every row is expected to have a name item; a name that is absent gives -1.
        if (table->item(row, ManageHosts::NameColumn)->text() == name)
            return row;
    }
    return -1;
}

EditNetwork *openEditor(const QWidget *owner)
{
    // Only a visible editor counts, so a closed editor still parented to the dialog is not
    // returned; nullptr means none is open.
    const QList<EditNetwork *> editors = owner->findChildren<EditNetwork *>();
    for (EditNetwork *editor : editors) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

} // namespace

class tst_ServerDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addressNormalising_data();
    void addressNormalising();
    void okButtonState_data();
    void okButtonState();
    void addressValidation_data();
    void addressValidation();
    void tableLayoutAndOrder();
    void buttonStates();
    void addServer();
    void editServer();
    void preconfiguredNameRefused_data();
    void preconfiguredNameRefused();
    void deleteServers();

private:
    ManageHosts *openManageHosts();
    QTableWidget *table() const;
    QPushButton *button(const char *name) const;
    void selectRow(const QString &name);

    // The dialog is given the registry's raw pointer, so the dialog has to go first.
    std::unique_ptr<CorvaneManager> registry_;
    std::unique_ptr<ManageHosts> dialog_;
};

void tst_ServerDialogs::init()
{
    // The user may edit the list while the registry has not loaded its settings.
    registry_.reset(new CorvaneManager);
    // b gets a user, a two-byte password and automatic login; a has an https address and nothing
    // else; c, built with the two-argument constructor, is the one the table shows as
    // preconfigured.
    registry_->addHost(QStringLiteral("b"),
                       new ConfiguredHost(QStringLiteral("http://b.example"), QStringLiteral("bob"),
                                          SecureBytes("pw", 2), true));
    registry_->addHost(QStringLiteral("a"), new ConfiguredHost(QStringLiteral("https://a.example"),
                                                               QString(), SecureBytes(), false));
    registry_->addHost(QStringLiteral("c"),
                       new ConfiguredHost(QStringLiteral("http://c.example"), true));
}

void tst_ServerDialogs::cleanup()
{
    // Dialog before registry, so the dialog never refers to a destroyed registry.
    dialog_.reset();
    registry_.reset();
}

ManageHosts *tst_ServerDialogs::openManageHosts()
{
    // A previous dialog is destroyed by the reset; showing the new one makes its visibility and
    // its child editors observable.
    dialog_.reset(new ManageHosts(registry_.get()));
    dialog_->show();
    return dialog_.get();
}

QTableWidget *tst_ServerDialogs::table() const
{
    // Widgets are found by object name, so renaming them in the dialogs breaks these lookups.
    return dialog_->findChild<QTableWidget *>(QStringLiteral("hostsTable"));
}

QPushButton *tst_ServerDialogs::button(const char *name) const
{
    return dialog_->findChild<QPushButton *>(QLatin1String(name));
}

void tst_ServerDialogs::selectRow(const QString &name)
{
    const int row = rowOf(table(), name);
    // Fails the test when the name is not in the table.
    QVERIFY(row >= 0);
    table()->selectRow(row);
}

void tst_ServerDialogs::addressNormalising_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sslBefore");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("address");

    QTest::newRow("https, trailing slash and blank")
        << "https://cloud.example.com/ " << false << "cloud.example.com" << true
        << "https://cloud.example.com";
    QTest::newRow("no scheme gets http") << "cloud.example.com" << false << "cloud.example.com"
                                         << false << "http://cloud.example.com";
    QTest::newRow("no scheme with SSL checked")
        << "cloud.example.com" << true << "cloud.example.com" << true
        << "https://cloud.example.com";
    QTest::newRow("http unchecks SSL") << "http://cloud.example.com" << true << "cloud.example.com"
                                       << false << "http://cloud.example.com";
    QTest::newRow("leading slash dropped") << "/cloud.example.com" << false << "cloud.example.com"
                                           << false << "http://cloud.example.com";
    QTest::newRow("blanks anywhere removed")
        << " cloud .example. com " << false << "cloud.example.com" << false
        << "http://cloud.example.com";
    QTest::newRow("path keeps its inner slashes")
        << "https://cloud.example.com/corvane/" << false << "cloud.example.com/corvane" << true
        << "https://cloud.example.com/corvane";
    QTest::newRow("scheme in capitals")
        << "HTTPS://Cloud.example.com" << false << "Cloud.example.com" << true
        << "https://Cloud.example.com";
    // A port without a scheme takes its scheme from the flag set before, here https.
    QTest::newRow("port kept") << "cloud.example.com:8443/" << true << "cloud.example.com:8443"
                               << true << "https://cloud.example.com:8443";
}

void tst_ServerDialogs::addressNormalising()
{
    QFETCH(QString, typed);
    QFETCH(bool, sslBefore);
    QFETCH(QString, field);
    QFETCH(bool, ssl);
    QFETCH(QString, address);

    // Given through the setter, as the server list does.
    {
        // Through the setter everything settles at once: field, flag and address are final right
        // after setAddress.
        EditNetwork dialog;
        dialog.setSecure(sslBefore);
        dialog.setAddress(typed);
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"))->text(), field);
        QCOMPARE(dialog.secure(), ssl);
        QCOMPARE(dialog.address(), address);
    }
    // Typed into the field by the user.
    {
        EditNetwork dialog;
        dialog.show();
        auto *check = dialog.findChild<QCheckBox *>(QStringLiteral("secureCheck"));
        check->setChecked(sslBefore);
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"));
        // Typed key by key, the reported address is already normalised, although the field still
        // shows what was typed until it is left.
        QTest::keyClicks(edit, typed);
        QCOMPARE(dialog.address(), address);
        // Leaving the field shows what will be used.
        emit edit->editingFinished();
        QCOMPARE(edit->text(), field);
        QCOMPARE(check->isChecked(), ssl);
        QCOMPARE(dialog.address(), address);
    }
}

void tst_ServerDialogs::okButtonState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");

    // OK needs both fields to contain more than blanks; the blanks-only row shows that spaces
    // count as empty.
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("name only") << "Office"
                               << "" << false;
    QTest::newRow("address only") << ""
                                  << "cloud.example.com" << false;
    QTest::newRow("blanks only") << "  "
                                 << " " << false;
    QTest::newRow("both given") << "Office"
                                << "cloud.example.com" << true;
}

void tst_ServerDialogs::okButtonState()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, enabled);

    EditNetwork dialog;
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    // OK starts disabled before anything is typed.
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Server"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->echoMode(),
             QLineEdit::Password);
    QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("nameEdit")), name);
    QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit")), address);
    QCOMPARE(ok->isEnabled(), enabled);
}

void tst_ServerDialogs::addressValidation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("host name") << "cloud.example.com" << true;
    QTest::newRow("host and port") << "127.0.0.1:18080" << true;
    QTest::newRow("only a slash leaves no host") << "/" << false;
    QTest::newRow("port without host") << ":8080" << false;
    QTest::newRow("port out of range") << "cloud.example.com:99999" << false;
    QTest::newRow("broken IPv6 literal") << "[::1" << false;
}

void tst_ServerDialogs::addressValidation()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);

    EditNetwork dialog;
    dialog.show();
    QSignalSpy acceptedSpy(&dialog, &QDialog::accepted);
    // The name is set so that OK is enabled and the click reaches address validation.
    dialog.setName(QStringLiteral("Office"));
    dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"))->setText(address);
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    QVERIFY(ok->isEnabled());
    ok->click();

    QCOMPARE(acceptedSpy.count(), accepted ? 1 : 0);
    // An accepted dialog closes; a refused one stays visible under the warning box.
    QCOMPARE(dialog.isVisible(), !accepted);
    auto *warning = dialog.findChild<QMessageBox *>(QStringLiteral("invalidAddressBox"));
    // The warning may not exist when the address is accepted, hence the null check before its
    // visibility.
    QCOMPARE(bool(warning && warning->isVisible()), !accepted);
    if (!accepted) {
        QCOMPARE(warning->text(), QStringLiteral("The address is invalid."));
        QCOMPARE(warning->windowTitle(), UiStrings::text(QStringLiteral("applicationName")));
        // The dialog stays for a correction.
        warning->button(QMessageBox::Ok)->click();
        dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"))
            ->setText(QStringLiteral("cloud.example.com"));
        ok->click();
        // After the correction the same dialog accepts, and only once.
        QCOMPARE(acceptedSpy.count(), 1);
    }
    // Cancel never validates.
    EditNetwork other;
    other.show();
    other.findChild<QLineEdit *>(QStringLiteral("addressEdit"))->setText(QStringLiteral("/"));
    other.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QVERIFY(!other.isVisible());
    // The absence of any message box child shows that cancelling never validated "/".
    QVERIFY(!other.findChild<QMessageBox *>());
}

void tst_ServerDialogs::tableLayoutAndOrder()
{
    ManageHosts *dialog = openManageHosts();
    QTableWidget *hosts = table();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Manage Servers"));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    // The fourth column holds the preconfigured flag and stays hidden.
    QCOMPARE(hosts->columnCount(), 4);
    QCOMPARE(hosts->horizontalHeaderItem(0)->text(), QStringLiteral("Auto"));
    QCOMPARE(hosts->horizontalHeaderItem(1)->text(), QStringLiteral("Name"));
    QCOMPARE(hosts->horizontalHeaderItem(2)->text(), QStringLiteral("Server"));
    QVERIFY(hosts->isColumnHidden(ManageHosts::PreconfiguredColumn));
    QCOMPARE(hosts->columnWidth(0), 50);
    QCOMPARE(hosts->columnWidth(1), 150);
    QVERIFY(hosts->isSortingEnabled());
    QVERIFY(!hosts->verticalHeader()->isVisible());
    QCOMPARE(hosts->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(hosts->selectionBehavior(), QAbstractItemView::SelectRows);

    // Each name goes in at the top: b, a, c end up as c, b, a.
    QCOMPARE(column(hosts, ManageHosts::NameColumn),
             (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    const int b = rowOf(hosts, QStringLiteral("b"));
    QCOMPARE(hosts->item(b, ManageHosts::ServerColumn)->text(), QStringLiteral("http://b.example"));
    QCOMPARE(hosts->item(b, ManageHosts::AutoColumn)->checkState(), Qt::Checked);
    QCOMPARE(hosts->item(rowOf(hosts, QStringLiteral("a")), ManageHosts::AutoColumn)->checkState(),
             Qt::Unchecked);
    QCOMPARE(hosts->item(rowOf(hosts, QStringLiteral("c")), ManageHosts::PreconfiguredColumn)
                 ->checkState(),
             Qt::Checked);
    // The check marks are shown, not toggled by the user.
    QVERIFY(!(hosts->item(b, ManageHosts::AutoColumn)->flags() & Qt::ItemIsUserCheckable));

    // The user sorts by clicking a header; a refresh afterwards keeps that order.
    hosts->sortByColumn(ManageHosts::NameColumn, Qt::AscendingOrder);
    QCOMPARE(column(hosts, ManageHosts::NameColumn),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // The registry change makes the table rebuild with the header's sort still in force, so "d"
    // lands last.
    registry_->addHost(QStringLiteral("d"), new ConfiguredHost(QStringLiteral("http://d.example")));
    QCOMPARE(column(hosts, ManageHosts::NameColumn),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                          QStringLiteral("d")}));
    // Taken after the refresh, so the screenshot shows four rows sorted by name.
    keepScreenshot(dialog, QStringLiteral("serverdialogs-managehosts"));
}

void tst_ServerDialogs::buttonStates()
{
    openManageHosts();
    QPushButton *edit = button("editButton");
    QPushButton *remove = button("deleteButton");
    // With nothing selected, editing and deleting have no target.
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());

    selectRow(QStringLiteral("b"));
    QVERIFY(edit->isEnabled());
    QVERIFY(remove->isEnabled());

    // The preconfigured server is locked.
    selectRow(QStringLiteral("c"));
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());

    // Clearing the selection disables both buttons again.
    table()->clearSelection();
    QVERIFY(!edit->isEnabled());
    QVERIFY(!remove->isEnabled());
}

void tst_ServerDialogs::addServer()
{
    ManageHosts *dialog = openManageHosts();
    // Counts registry change notifications; one is expected per accepted edit.
    QSignalSpy changed(registry_.get(), &CorvaneManager::configuredHostsChanged);
    button("addButton")->click();
    EditNetwork *editor = openEditor(dialog);
    QVERIFY(editor);
    // The editor is modal over the server list.
    QVERIFY(editor->isModal());
    editor->setName(QStringLiteral("Lab"));
    editor->findChild<QLineEdit *>(QStringLiteral("addressEdit"))
        ->setText(QStringLiteral("https://lab.example/ "));
    editor->setUsername(QStringLiteral("carol"));
    editor->setPassword(QStringLiteral("secret"));
    editor->setAutologin(true);
    editor->findChild<QPushButton *>(QStringLiteral("okButton"))->click();

    QCOMPARE(changed.count(), 1);
    const ConfiguredHost *host = registry_->configuredHost(QStringLiteral("Lab"));
    QVERIFY(host);
    // The trailing slash and blank are dropped and the https scheme is kept when the host is
    // stored.
    QCOMPARE(host->url(), QStringLiteral("https://lab.example"));
    QCOMPARE(host->username(), QStringLiteral("carol"));
    // Compared as SecureBytes of the six password bytes.
    QVERIFY(host->password() == SecureBytes("secret", 6));
    QVERIFY(host->autoConnect());
    QVERIFY(!host->isPreconfigured());
    QVERIFY(column(table(), ManageHosts::NameColumn).contains(QStringLiteral("Lab")));

    // Cancel adds nothing.
    button("addButton")->click();
    editor = openEditor(dialog);
    editor->setName(QStringLiteral("Other"));
    editor->setAddress(QStringLiteral("other.example"));
    editor->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    // Still one: cancelling produced no change notification.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!registry_->configuredHost(QStringLiteral("Other")));
}

void tst_ServerDialogs::editServer()
{
    ManageHosts *dialog = openManageHosts();
    selectRow(QStringLiteral("b"));
    // A double click on the row edits it.
    QTableWidget *hosts = table();
    const QRect cell = hosts->visualItemRect(hosts->item(rowOf(hosts, QStringLiteral("b")), 1));
    // The single click selects the row first; the double click then opens the editor for it.
    QTest::mouseClick(hosts->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(hosts->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EditNetwork *editor = openEditor(dialog);
    QVERIFY(editor);
    QCOMPARE(editor->name(), QStringLiteral("b"));
    // The field shows the host without its scheme, and secure is off because the stored address
    // uses http.
    QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("addressEdit"))->text(),
             QStringLiteral("b.example"));
    QVERIFY(!editor->secure());
    QCOMPARE(editor->username(), QStringLiteral("bob"));
    QCOMPARE(editor->password(), QStringLiteral("pw"));
    QVERIFY(editor->autologin());
    keepScreenshot(editor, QStringLiteral("serverdialogs-editnetwork"));

    // A rename replaces the entry: no duplicate remains.
    editor->setName(QStringLiteral("bee"));
    editor->setSecure(true);
    editor->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    QCOMPARE(registry_->configuredHostTitles(),
             (QStringList{QStringLiteral("a"), QStringLiteral("bee"), QStringLiteral("c")}));
    QCOMPARE(registry_->configuredHost(QStringLiteral("bee"))->url(),
             QStringLiteral("https://b.example"));
    QCOMPARE(registry_->configuredHost(QStringLiteral("bee"))->username(), QStringLiteral("bob"));
    // Still three rows: the renamed entry replaced "b" rather than being added beside it.
    QCOMPARE(hosts->rowCount(), 3);
    QVERIFY(rowOf(hosts, QStringLiteral("b")) < 0);

    // The preconfigured server opens no editor, even when asked directly.
    selectRow(QStringLiteral("c"));
    // Called directly, past the disabled Edit button.
    dialog->editNetwork();
    QVERIFY(!openEditor(dialog));
}

void tst_ServerDialogs::preconfiguredNameRefused_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("new server") << true;
    QTest::newRow("renamed server") << false;
}

void tst_ServerDialogs::preconfiguredNameRefused()
{
    QFETCH(bool, adding);

    // "c" came with the installation.
    ManageHosts *dialog = openManageHosts();
    QSignalSpy changed(registry_.get(), &CorvaneManager::configuredHostsChanged);
    if (adding) {
        button("addButton")->click();
    } else {
        selectRow(QStringLiteral("b"));
        button("editButton")->click();
    }
    EditNetwork *editor = openEditor(dialog);
    QVERIFY(editor);
    QSignalSpy accepted(editor, &QDialog::accepted);
    // "c" belongs to the preconfigured host, so both adding and renaming to it must be refused.
    editor->setName(QStringLiteral("c"));
    editor->setAddress(QStringLiteral("elsewhere.example"));
    editor->findChild<QPushButton *>(QStringLiteral("okButton"))->click();

    // The editor says why and stays open with what was typed.
    QCOMPARE(accepted.count(), 0);
    QVERIFY(editor->isVisible());
    auto *warning = editor->findChild<QMessageBox *>(QStringLiteral("reservedNameBox"));
    QVERIFY(warning && warning->isVisible());
    // The warning quotes the refused name.
    QVERIFY(warning->text().contains(QStringLiteral("\"c\"")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(registry_->configuredHost(QStringLiteral("c"))->url(),
             QStringLiteral("http://c.example"));

    // Another name then goes through.
    warning->button(QMessageBox::Ok)->click();
    editor->setName(QStringLiteral("d"));
    editor->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(registry_->configuredHost(QStringLiteral("d")));
    // With no scheme typed and the secure flag off, the address is stored with http.
    QCOMPARE(registry_->configuredHost(QStringLiteral("d"))->url(),
             QStringLiteral("http://elsewhere.example"));
    // The preconfigured entry keeps its address through both attempts.
    QCOMPARE(registry_->configuredHost(QStringLiteral("c"))->url(),
             QStringLiteral("http://c.example"));
}

void tst_ServerDialogs::deleteServers()
{
    ManageHosts *dialog = openManageHosts();
    selectRow(QStringLiteral("a"));
    button("deleteButton")->click();
    QCOMPARE(registry_->configuredHostTitles(),
             (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // The table keeps its top-insertion order c, b, while the registry titles come back as b, c.
    QCOMPARE(column(table(), ManageHosts::NameColumn),
             (QStringList{QStringLiteral("c"), QStringLiteral("b")}));

    // Deleting skips the preconfigured server even when asked directly.
    selectRow(QStringLiteral("c"));
    // Called directly, past the disabled Delete button; the preconfigured host is kept.
    dialog->removeNetworks();
    QCOMPARE(registry_->configuredHostTitles(),
             (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    QSignalSpy accepted(dialog, &QDialog::accepted);
    // Close accepts the dialog rather than rejecting it.
    button("closeButton")->click();
    QCOMPARE(accepted.count(), 1);
}

QTEST_MAIN(tst_ServerDialogs)
#include "tst_serverdialogs.moc"
