// Saves an account with its credentials the way the agent saves a signed-in
// account, for bench/startup_idle.sh: the next agent started with the same HOME
// and XDG folders signs in from these stored credentials without a window.
//
// Usage: store_account TITLE URL USER < password
// The title must be that of a configured server in the native settings. The
// password comes on standard input, never on the command line.
#include "accounts/corvane.h"
#include "accounts/corvanemanager.h"
#include "accounts/corvanesettingflags.h"
#include "platform/securebytes.h"

#include <QCoreApplication>

#include <sodium.h>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Orvix"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("Usage: store_account TITLE URL USER < password\n", stderr);
        return 2;
    }
    const QString title = arguments.at(1);
    const QString url = arguments.at(2);
    const QString user = arguments.at(3);
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stdin))
        line[0] = '\0';
    line[std::strcspn(line, "\r\n")] = '\0';
    const SecureBytes password(line, int(std::strlen(line)));
    sodium_memzero(line, sizeof line);

    CorvaneManager registry;
    registry.load();
    Corvane *account = registry.createNewConnection(title, url);
    if (!account) {
        std::fputs("No account could be made for that server\n", stderr);
        return 1;
    }
    account->setUserName(user);
    account->setPassword(password);
    account->flags()->setSaveCredentials(true);
    registry.add(account, true);
    registry.save();
    return 0;
}
