#include "apppaths.h"

#include <QDir>
#include <QFile>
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
        // The stores and the key are written through temporary files that are
        // made owner-only only after they exist: nobody else may even look in.
        if (!QFile::setPermissions(result, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner))
            qCWarning(lcAppPaths) << "Could not make the data folder private:" << result;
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
