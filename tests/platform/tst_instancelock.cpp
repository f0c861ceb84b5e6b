// The per-user lock file: one holder at a time, released with its holder.
#include "platform/instancelock.h"

#include <QtTest>

class tst_InstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderAtATime();
    void releasedWhenTheHolderEnds();
    void unusableFolderFails();
};

void tst_InstanceLock::oneHolderAtATime()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(InstanceLock::fileName));
    InstanceLock first(path);
    QCOMPARE(first.tryLock(), InstanceLock::Result::Locked);
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());

    InstanceLock second(path);
    QCOMPARE(second.tryLock(), InstanceLock::Result::Busy);
    QVERIFY(!second.isLocked());

    first.unlock();
    QCOMPARE(second.tryLock(), InstanceLock::Result::Locked);
}

void tst_InstanceLock::releasedWhenTheHolderEnds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(InstanceLock::fileName));
    // A process that holds the lock and is killed: the lock goes with it.
    QProcess holder;
    // The shell becomes sleep and keeps the locked descriptor.
    holder.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 9>\"$0\" && flock 9 && exec sleep 30"), path});
    if (!holder.waitForStarted())
        QSKIP("no shell");
    InstanceLock lock(path);
    // A probe that wins the race only delays the holder, which waits for it.
    QTRY_VERIFY([&] {
        InstanceLock probe(path);
        return probe.tryLock() == InstanceLock::Result::Busy;
    }());
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(lock.tryLock(), InstanceLock::Result::Locked);
}

void tst_InstanceLock::unusableFolderFails()
{
    InstanceLock lock(QStringLiteral("/nonexistent-folder/instance.lock"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot open the instance lock"));
    QCOMPARE(lock.tryLock(), InstanceLock::Result::Failed);
}

QTEST_GUILESS_MAIN(tst_InstanceLock)
#include "tst_instancelock.moc"
