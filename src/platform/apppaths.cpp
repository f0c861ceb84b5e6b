#include "apppaths.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcAppPaths, "AppPaths", QtWarningMsg)

namespace {
const char organizationFolder[] = "Korvel";
const char applicationFolder[] = "Korvel Orvix";
} // namespace

QString AppPaths::appDataPath()
{
    // The generic location plus our own names gives the same folder as the
    // application's DataLocation, but does not depend on the organisation and
    // application names having been set when the first caller asks.
    static const QString path = [] {
        QDir dir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        const QString sub =
            QString::fromLatin1(organizationFolder) + '/' + QString::fromLatin1(applicationFolder);
        dir.mkpath(sub);
        QString result = QDir(dir.absoluteFilePath(sub)).absolutePath();
        if (!result.endsWith('/'))
            result += '/';
        qCDebug(lcAppPaths) << "App Data Path set to" << result;
        return result;
    }();
    return path;
}

QString AppPaths::settingsFilePath()
{
    static const QString path = appDataPath() + QStringLiteral("settings.ini");
    return path;
}
