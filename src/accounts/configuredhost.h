#pragma once

#include "platform/securebytes.h"

#include <QObject>
#include <QString>

// One configured server: its address and what the user stored for it. The
// registry keys these records by title; the record itself carries no title.
// Servers that came with the installation's default settings are preconfigured
// and cannot be edited or removed by the user.
class ConfiguredHost : public QObject
{
    Q_OBJECT

public:
    // A server from the default settings (preconfigured) or one known by its
    // address only (not preconfigured); no user name, password or auto-connect.
    explicit ConfiguredHost(const QString &url, bool preconfigured = false,
                            QObject *parent = nullptr);
    // A server the user entered, with what was typed for it.
    ConfiguredHost(const QString &url, const QString &username, const SecureBytes &password,
                   bool autoConnect, QObject *parent = nullptr);

    QString url() const { return url_; }
    bool isPreconfigured() const { return preconfigured_; }
    QString username() const { return username_; }
    bool autoConnect() const { return autoConnect_; }
    SecureBytes password() const { return password_; }

    void setUsername(const QString &username);
    void setPassword(const SecureBytes &password);

private:
    QString url_;
    bool preconfigured_ = false;
    QString username_;
    bool autoConnect_ = false;
    SecureBytes password_;
};
