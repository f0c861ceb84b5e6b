#pragma once

#include <QObject>

// The per-account switches the user can change: connect at start, open the home
// page after sign-in, keep credentials, and whether the account is a temporary
// guest used only to sign in to a new server. changed() fires on real changes only.
class CorvaneSettingFlags : public QObject
{
    Q_OBJECT

public:
    explicit CorvaneSettingFlags(QObject *parent = nullptr);

    bool autoConnect() const { return autoConnect_; }
    bool launchHomePage() const { return launchHomePage_; }
    bool saveCredentials() const { return saveCredentials_; }
    bool temp() const { return temp_; }

    void setAutoConnect(bool value);
    void setLaunchHomePage(bool value);
    void setSaveCredentials(bool value);
    void setTemp(bool value);

signals:
    void changed();

private:
    void update(bool &field, bool value);

    bool autoConnect_ = false;
    bool launchHomePage_ = false;
    bool saveCredentials_ = false;
    bool temp_ = false;
};
