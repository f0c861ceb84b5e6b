#include "uistrings.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex tableMutex;
QMap<QString, QString> table;
bool filled = false;

QMap<QString, QString> buildTable()
{
    QMap<QString, QString> t;
    t.insert(QStringLiteral("organizationName"), QStringLiteral("Korvel"));
    t.insert(QStringLiteral("organizationDomain"), QStringLiteral("korvel.example"));
    t.insert(QStringLiteral("applicationName"), QStringLiteral("Korvel Orvix"));
    t.insert(QStringLiteral("version"), QStringLiteral(ORVIX_VERSION));
    t.insert(QStringLiteral("trayTooltip"), QStringLiteral("Korvel Orvix"));
    t.insert(QStringLiteral("copyright"),
             QStringLiteral("Copyright \u00a9 Korvel. All rights reserved."));

    const auto tr = [](const char *text) {
        return QCoreApplication::translate("ThisApplication", text);
    };
    t.insert(QStringLiteral("menuExit"), tr("Exit"));
    t.insert(QStringLiteral("menuManageHosts"), tr("Manage Servers..."));
    t.insert(QStringLiteral("menuAbout"), tr("About"));
    t.insert(QStringLiteral("newAccountName"), tr("New Account"));
    t.insert(QStringLiteral("defaultTitle"), tr("%1 on %2"));
    t.insert(QStringLiteral("confirmCreateConnection"),
             tr("Are you sure you want to save your account on this computer?"));
    t.insert(QStringLiteral("accountExists"),
             tr("This account is already stored on this computer."));
    t.insert(QStringLiteral("loginFailed"), tr("Log in failed. Invalid Username and/or Password."));
    t.insert(QStringLiteral("downloadsTitle"), tr("Downloads"));
    t.insert(QStringLiteral("clearCache"), tr("Clear cache"));
    t.insert(QStringLiteral("clearCacheWarning"),
             tr("In order to clear the cache, the application must be stopped and restarted. "
                "Continue?"));
    t.insert(QStringLiteral("menuCancel"), tr("Cancel"));
    t.insert(QStringLiteral("menuClear"), tr("Clear"));
    t.insert(QStringLiteral("menuOpenDownloads"), tr("Open downloads folder"));
    t.insert(QStringLiteral("menuLaunchDownload"), tr("Open"));
    t.insert(QStringLiteral("bytesLeft"), tr("%s - %s of %s"));
    t.insert(QStringLiteral("bytesLeftIndeterminate"), tr("%s - %s received"));
    t.insert(QStringLiteral("timeRemainingHours"),
             tr("%i hours, and %i minutes remaining - (%s/s)"));
    t.insert(QStringLiteral("timeRemainingMinutes"),
             tr("%i minutes, and %i seconds remaining - (%s/s)"));
    t.insert(QStringLiteral("timeRemainingSeconds"), tr("%i seconds remaining - (%s/s)"));
    return t;
}

void fillLocked()
{
    table = buildTable();
    filled = true;
}

} // namespace

void UiStrings::init()
{
    QMutexLocker lock(&tableMutex);
    fillLocked();
}

QString UiStrings::text(const QString &key)
{
    QMutexLocker lock(&tableMutex);
    if (!filled)
        fillLocked();
    return table.value(key);
}

QMap<QString, QString> UiStrings::all()
{
    QMutexLocker lock(&tableMutex);
    if (!filled)
        fillLocked();
    return table;
}
