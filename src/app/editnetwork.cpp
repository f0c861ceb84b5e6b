#include "editnetwork.h"

#include "platform/securebytes.h"
#include "platform/uistrings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcEditNetwork, "EditNetwork", QtWarningMsg)

namespace {
const QLatin1String httpsPrefix("https://");
const QLatin1String httpPrefix("http://");
} // namespace

EditNetwork::EditNetwork(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Edit Server"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName(QStringLiteral("nameEdit"));
    addressEdit_ = new QLineEdit(this);
    addressEdit_->setObjectName(QStringLiteral("addressEdit"));
    addressEdit_->setPlaceholderText(QStringLiteral("cloud.example.com"));
    usernameEdit_ = new QLineEdit(this);
    usernameEdit_->setObjectName(QStringLiteral("usernameEdit"));
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    secureCheck_ = new QCheckBox(tr("Use SSL"), this);
    secureCheck_->setObjectName(QStringLiteral("secureCheck"));
    autologinCheck_ = new QCheckBox(tr("Automatically connect"), this);
    autologinCheck_->setObjectName(QStringLiteral("autologinCheck"));

    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), nameEdit_);
    form->addRow(tr("Address:"), addressEdit_);
    form->addRow(QString(), secureCheck_);
    form->addRow(tr("Username:"), usernameEdit_);
    form->addRow(tr("Password:"), passwordEdit_);
    form->addRow(QString(), autologinCheck_);

    auto *buttons = new QDialogButtonBox(this);
    // The default button, so Enter also goes through accept() and the checks in done().
    okButton_ = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    cancelButton_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);

    // Both fields drive updateButtonStates, because OK needs a name and an address.
    connect(nameEdit_, &QLineEdit::textChanged, this, &EditNetwork::updateButtonStates);
    connect(addressEdit_, &QLineEdit::textChanged, this, &EditNetwork::updateButtonStates);
    // A scheme typed or pasted into the field moves into the check box once the
    // user leaves the field, so what is shown is what address() returns.
    connect(addressEdit_, &QLineEdit::editingFinished, this, &EditNetwork::normaliseAddressField);
    // Runs once at construction, so OK starts disabled while both fields are empty.
    updateButtonStates();
}

// Clearing the field keeps the password text from remaining in the widget after the dialog is
// gone.
EditNetwork::~EditNetwork()
{
    // The field's own buffer cannot be reached; at least drop the text we can.
    passwordEdit_->clear();
}

QString EditNetwork::name() const
{
    return nameEdit_->text().trimmed();
}

void EditNetwork::setName(const QString &name)
{
    nameEdit_->setText(name);
}

QString EditNetwork::address() const
{
    // Works on a copy of the check state, so the getter stays const and never changes the check
    // box.
    bool useSsl = secureCheck_->isChecked();
    const QString host = normaliseAddress(addressEdit_->text(), &useSsl);
    return (useSsl ? httpsPrefix : httpPrefix) + host;
}

void EditNetwork::setAddress(const QString &address)
{
    // If the given address has no scheme, the current "Use SSL" state is kept.
    bool useSsl = secureCheck_->isChecked();
    const QString host = normaliseAddress(address, &useSsl);
    secureCheck_->setChecked(useSsl);
    addressEdit_->setText(host);
}

QString EditNetwork::username() const
{
    return usernameEdit_->text();
}

void EditNetwork::setUsername(const QString &username)
{
    usernameEdit_->setText(username);
}

QString EditNetwork::password() const
{
    return passwordEdit_->text();
}

void EditNetwork::setPassword(const QString &password)
{
    passwordEdit_->setText(password);
}

bool EditNetwork::secure() const
{
    return secureCheck_->isChecked();
}

void EditNetwork::setSecure(bool secure)
{
    secureCheck_->setChecked(secure);
}

bool EditNetwork::autologin() const
{
    return autologinCheck_->isChecked();
}

void EditNetwork::setAutologin(bool autologin)
{
    autologinCheck_->setChecked(autologin);
}

QString EditNetwork::normaliseAddress(const QString &typed, bool *secure)
{
    // Blanks go first, so that " https://host/ " loses its scheme and its slash too.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString address = typed;
    address.remove(blanks);
    if (address.startsWith(httpsPrefix, Qt::CaseInsensitive)) {
        *secure = true;
        address.remove(0, httpsPrefix.size());
    } else if (address.startsWith(httpPrefix, Qt::CaseInsensitive)) {
        *secure = false;
        address.remove(0, httpPrefix.size());
    } else if (address.startsWith(QLatin1Char('/'))) {
        address.remove(0, 1);
    }
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void EditNetwork::normaliseAddressField()
{
    const QString typed = addressEdit_->text();
    bool useSsl = secureCheck_->isChecked();
    const QString host = normaliseAddress(typed, &useSsl);
    secureCheck_->setChecked(useSsl);
    // Writing back only on a change avoids an extra textChanged signal and a cursor reset when the
    // text was already clean.
    if (host != typed)
        addressEdit_->setText(host);
}

void EditNetwork::updateButtonStates()
{
    // Blank-only text counts as empty, matching the trimming that name() does.
    okButton_->setEnabled(!addressEdit_->text().trimmed().isEmpty() &&
                          !nameEdit_->text().trimmed().isEmpty());
}

void EditNetwork::done(int result)
{
    // Cancel and closing the window skip every check.
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    // The address must name a server: a URL that parses but has no host
    // ("http://" after a blank field, "http://:80") cannot be connected to.
    const QUrl url(address(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qCDebug(lcEditNetwork) << "EditNetwork::done invalid address" << url.errorString();
        auto *box = new QMessageBox(QMessageBox::Warning,
                                    UiStrings::text(QStringLiteral("applicationName")),
                                    tr("The address is invalid."), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("invalidAddressBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal over this dialog; the dialog stays open for a correction.
        box->open();
        return;
    }
    // Accepting would close the dialog while the registry drops the change.
    if (reservedNames_.contains(name())) {
        qCDebug(lcEditNetwork) << "EditNetwork::done reserved name" << name();
        auto *box = new QMessageBox(
            QMessageBox::Warning, UiStrings::text(QStringLiteral("applicationName")),
            tr("The name \"%1\" belongs to a server that came with this installation. "
               "Please choose another name.")
                .arg(name()),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("reservedNameBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Cleans the field before closing, so the visible text and the check box agree with address().
    normaliseAddressField();
    QDialog::done(result);
}

void EditNetwork::setReservedNames(const QStringList &names)
{
    // Replaces the whole list; an empty list allows every name.
    reservedNames_ = names;
}
