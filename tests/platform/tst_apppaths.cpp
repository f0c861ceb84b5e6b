#include "platform/apppaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

// The per-user data folder: below the user's data location, and private, since
// the key and the stores are written into it through temporary files.
class tst_AppPaths : public QObject
{
    Q_OBJECT

private slots:
    void dataFolderIsPrivate();
};

void tst_AppPaths::dataFolderIsPrivate()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    QVERIFY(!dataHome.isEmpty());
    const QString path = AppPaths::appDataPath();
    QCOMPARE(path, QDir(dataHome).absolutePath() + QStringLiteral("/Korvel/Korvel Orvix/"));
    const QFileInfo info(path);
    QVERIFY(info.isDir());
    QCOMPARE(info.permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QVERIFY(info.permissions() & QFileDevice::WriteOwner);
}

QTEST_GUILESS_MAIN(tst_AppPaths)
#include "tst_apppaths.moc"
