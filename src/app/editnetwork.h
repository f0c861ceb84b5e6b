#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPushButton;

// Edits one configured server: name, address, SSL, user name, password and
// whether it connects automatically. The address is kept without its scheme in
// the address field; "Use SSL" says which scheme the address() getter puts back.
class EditNetwork : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString address READ address WRITE setAddress)
    Q_PROPERTY(QString username READ username WRITE setUsername)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(bool secure READ secure WRITE setSecure)
    Q_PROPERTY(bool autologin READ autologin WRITE setAutologin)

public:
    explicit EditNetwork(QWidget *parent = nullptr);
    ~EditNetwork() override;

    // The name without surrounding blanks.
    QString name() const;
    void setName(const QString &name);
    // "https://" or "http://" followed by the normalised address field.
    QString address() const;
    // Normalises the address: the scheme sets "Use SSL", the rest goes into the field.
    void setAddress(const QString &address);
    QString username() const;
    void setUsername(const QString &username);
    QString password() const;
    void setPassword(const QString &password);
    bool secure() const;
    void setSecure(bool secure);
    bool autologin() const;
    void setAutologin(bool autologin);

    // Names the dialog refuses: those of the servers that came with the
    // installation, which a server entered here may not replace.
    void setReservedNames(const QStringList &names);

    // Splits a typed address into its host part and whether it asked for SSL:
    // blanks removed, a leading "https://" or "http://" (any case) decides the
    // flag and is dropped, else one leading "/" is dropped; one trailing "/" goes.
    // Without a scheme the flag is left as given.
    static QString normaliseAddress(const QString &typed, bool *secure);

public slots:
    void updateButtonStates();
    void done(int result) override;

private:
    void normaliseAddressField();

    QLineEdit *nameEdit_ = nullptr;
    QLineEdit *addressEdit_ = nullptr;
    QLineEdit *usernameEdit_ = nullptr;
    QLineEdit *passwordEdit_ = nullptr;
    QCheckBox *secureCheck_ = nullptr;
    QCheckBox *autologinCheck_ = nullptr;
    QPushButton *okButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QStringList reservedNames_;
};
