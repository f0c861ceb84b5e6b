/*
 * Keeps one process-wide table of user-visible texts and product facts, guarded by a mutex. The
 * table is filled from buildTable() either by init() or, on demand, by the first text() or all()
 * call. Fixed strings are stored as they are. Translatable ones are translated at fill time, so a
 * translator installed later only takes effect after init() runs again.
 */
#include "uistrings.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Guards table and filled together; every public entry takes it before touching either.
QMutex tableMutex;
QMap<QString, QString> table;
// Stays false until the first fill, which lets text() and all() fill on demand when init() has not
// run.
bool filled = false;

// Builds a fresh map on each call; both groups share one map, so a key used twice would keep the
// later insert.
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

    // Marked with QT_TRANSLATE_NOOP so lupdate finds them; translated here, after
    // the application has installed its translator.
    static const struct
    {
        const char *key;
        const char *text;
    } translatable[] = {
        {"menuExit", QT_TRANSLATE_NOOP("ThisApplication", "Exit")},
        {"menuManageHosts", QT_TRANSLATE_NOOP("ThisApplication", "Manage Servers...")},
        {"menuAbout", QT_TRANSLATE_NOOP("ThisApplication", "About")},
        {"newAccountName", QT_TRANSLATE_NOOP("ThisApplication", "New Account")},
        {"defaultTitle", QT_TRANSLATE_NOOP("ThisApplication", "%1 on %2")},
        {"confirmCreateConnection",
         QT_TRANSLATE_NOOP("ThisApplication",
                           "Are you sure you want to save your account on this computer?")},
        {"accountExists",
         QT_TRANSLATE_NOOP("ThisApplication", "This account is already stored on this computer.")},
        {"loginFailed",
         QT_TRANSLATE_NOOP("ThisApplication", "Log in failed. Invalid Username and/or Password.")},
        {"downloadsTitle", QT_TRANSLATE_NOOP("ThisApplication", "Downloads")},
        {"clearCache", QT_TRANSLATE_NOOP("ThisApplication", "Clear cache")},
        {"clearCacheWarning",
         QT_TRANSLATE_NOOP("ThisApplication", "In order to clear the cache, the application must "
                                              "be stopped and restarted. Continue?")},
        {"menuCancel", QT_TRANSLATE_NOOP("ThisApplication", "Cancel")},
        {"menuClear", QT_TRANSLATE_NOOP("ThisApplication", "Clear")},
        {"menuOpenDownloads", QT_TRANSLATE_NOOP("ThisApplication", "Open downloads folder")},
        {"menuLaunchDownload", QT_TRANSLATE_NOOP("ThisApplication", "Open")},
        {"bytesLeft", QT_TRANSLATE_NOOP("ThisApplication", "%s - %s of %s")},
        {"bytesLeftIndeterminate", QT_TRANSLATE_NOOP("ThisApplication", "%s - %s received")},
        {"timeRemainingHours",
         QT_TRANSLATE_NOOP("ThisApplication", "%i hours, and %i minutes remaining - (%s/s)")},
        {"timeRemainingMinutes",
         QT_TRANSLATE_NOOP("ThisApplication", "%i minutes, and %i seconds remaining - (%s/s)")},
        {"timeRemainingSeconds",
         QT_TRANSLATE_NOOP("ThisApplication", "%i seconds remaining - (%s/s)")},
    };
    // QCoreApplication::translate uses the translators installed at this moment; with none
    // installed the source text comes back unchanged.
    for (const auto &entry : translatable)
        t.insert(QLatin1String(entry.key),
                 QCoreApplication::translate("ThisApplication", entry.text));
    return t;
}

// Callers must already hold tableMutex; the whole table is replaced, so nothing from an earlier
// fill survives.
void fillLocked()
{
    table = buildTable();
    filled = true;
}

} // namespace

// Refills even when already filled, which is how a newly installed translator reaches the table.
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
    // QMap::value yields a default-constructed, empty QString for a missing key.
    return table.value(key);
}

QMap<QString, QString> UiStrings::all()
{
    QMutexLocker lock(&tableMutex);
    if (!filled)
        fillLocked();
    // Returned by value, so callers keep a snapshot taken under the lock.
    return table;
}
