/*
 * Holds one server's address, together with either the preconfigured mark or the user's name,
 * password and auto-connect choice; the two setters replace the stored user name and password.
 */
#include "configuredhost.h"

// The user name and password stay empty and auto-connect false, as the member initialisers set
// them.
ConfiguredHost::ConfiguredHost(const QString &url, bool preconfigured, QObject *parent)
    : QObject(parent), url_(url), preconfigured_(preconfigured)
{}

ConfiguredHost::ConfiguredHost(const QString &url, const QString &username,
                               const SecureBytes &password, bool autoConnect, QObject *parent)
    : QObject(parent)
    , url_(url)
    , username_(username)
    , autoConnect_(autoConnect)
    , password_(password)
{}

void ConfiguredHost::setUsername(const QString &username)
{
    username_ = username;
}

void ConfiguredHost::setPassword(const SecureBytes &password)
{
    password_ = password;
}
