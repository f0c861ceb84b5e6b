/*
 * Tests FSLocalDeviceManager, the registry of local roots reached through instance(). It covers
 * which platform roots are offered, the '|'-joined identifier lists, how the manager appends its
 * roots to the server's root and store lists, and concurrent use. As these tests use it, each call
 * to instance() rescans the roots. setRootsForTesting replaces the platform scan with a fixed list
 * until it is called with std::nullopt, which cleanup does after every test. Devices are handed
 * out as Device handles that stay valid after a rescan drops them.
 */
#include "fileservices/fslocaldevicemanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

// The registry of local roots: the platform's roots, identifier lists, merges with
// the server's lists, and use from several threads.
class tst_FSLocalDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void platformRoots();
    void standardFoldersFollowConfiguration();
    void identifierLists();
    void emptyRootList();
    void mergeRootList_data();
    void mergeRootList();
    void mergeRootListExactForm();
    void mergeStoreList_data();
    void mergeStoreList();
    void heldDeviceSurvivesRescans();
    void concurrentRescansAndLookups();

private:
    // Builds two writable roots, C at base/c and D at base/d. Their folders are not created here,
    // and the merge tests still expect both roots.
    static QList<FSLocalDevice> twoRoots(const QString &base);
};

QList<FSLocalDevice> tst_FSLocalDeviceManager::twoRoots(const QString &base)
{
    return {FSLocalDevice(base + "/c", "C", "Local C:", true),
            FSLocalDevice(base + "/d", "D", "Local D:", true)};
}

void tst_FSLocalDeviceManager::cleanup()
{
    // std::nullopt brings back the platform scan, so the platform tests never see another test's
    // fixed list.
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
}

void tst_FSLocalDeviceManager::platformRoots()
{
    // HOME is a fresh folder for this test program: none of the standard folders
    // exists yet, so only the drive is offered.
    FSLocalDeviceManager *manager = FSLocalDeviceManager::instance();
    // At first only Root, the folder "/", is listed, and its writability follows the real
    // permission on "/".
    QCOMPARE(manager->allDevices(), QString("Root"));
    const FSLocalDeviceManager::Device root = manager->device("Root");
    QVERIFY(root);
    QCOMPARE(root->path(), QString("/"));
    QCOMPARE(root->displayName(), QString("Local Root:"));
    QCOMPARE(root->isWritable(), QFileInfo("/").isWritable());

    const QString home = QDir::homePath();
    QVERIFY(QDir().mkpath(home + "/Documents"));
    QVERIFY(QDir().mkpath(home + "/Videos"));
    QVERIFY(QDir().mkpath(home + "/Desktop"));
    // Calling instance() again rescans and picks up the three new folders. Videos is offered as
    // LocalMovies.
    manager = FSLocalDeviceManager::instance();
    // Identifiers are joined with '|' in code-unit order.
    QCOMPARE(manager->allDevices(), QString("LocalDesktop|LocalDocuments|LocalMovies|Root"));
    // Only a prefix is checked, because Root is in the writable list only if "/" is writable.
    QVERIFY(manager->writableDevices().startsWith("LocalDesktop|LocalDocuments|LocalMovies"));
    const FSLocalDeviceManager::Device movies = manager->device("LocalMovies");
    QVERIFY(movies);
    QCOMPARE(movies->path(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QCOMPARE(movies->displayName(), QString("Local Movies"));
    QVERIFY(movies->isWritable());
    // LocalMusic is absent because no Music folder was created.
    QVERIFY(!manager->device("LocalMusic"));

    // A folder that goes away is no longer offered at the next rescan.
    QVERIFY(QDir(home + "/Videos").removeRecursively());
    QVERIFY(!FSLocalDeviceManager::instance()->device("LocalMovies"));
}

void tst_FSLocalDeviceManager::standardFoldersFollowConfiguration()
{
    const QString home = QDir::homePath();
    QVERIFY(QDir().mkpath(home + "/Documents"));
    // Papers is created first, so the moved documents folder exists when the rescan reads the
    // configuration.
    QVERIFY(QDir().mkpath(home + "/Papers"));
    QCOMPARE(FSLocalDeviceManager::instance()->device("LocalDocuments")->path(),
             home + "/Documents");

    // The user moves the documents folder: the next rescan follows.
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    QVERIFY(QDir().mkpath(configDir));
    QFile userDirs(configDir + "/user-dirs.dirs");
    QVERIFY(userDirs.open(QIODevice::WriteOnly));
    // The file uses the user-dirs.dirs form that QStandardPaths reads on Linux for the documents
    // location.
    userDirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    userDirs.close();
    QCOMPARE(FSLocalDeviceManager::instance()->device("LocalDocuments")->path(), home + "/Papers");
    // Removing the file must bring the default location back at the next rescan.
    QVERIFY(QFile::remove(configDir + "/user-dirs.dirs"));
    QCOMPARE(FSLocalDeviceManager::instance()->device("LocalDocuments")->path(),
             home + "/Documents");
}

void tst_FSLocalDeviceManager::identifierLists()
{
    QTemporaryDir tmp;
    FSLocalDeviceManager::setRootsForTesting(
        QList<FSLocalDevice>{FSLocalDevice(tmp.path(), "LocalPictures", "Local Pictures", true),
                             FSLocalDevice(tmp.path(), "D", "Local D:", true),
                             FSLocalDevice(tmp.path(), "E", "Local E:", false),
                             FSLocalDevice(tmp.path(), "C", "Local C:", true),
                             FSLocalDevice(tmp.path(), "LocalDesktop", "Local Desktop", true)});
    FSLocalDeviceManager *manager = FSLocalDeviceManager::instance();

    // Identifier order: upper-case letters before "L"; read-only E only in the first list.
    QCOMPARE(manager->allDevices(), QString("C|D|E|LocalDesktop|LocalPictures"));
    QCOMPARE(manager->writableDevices(), QString("C|D|LocalDesktop|LocalPictures"));
    QString all;
    QString writable;
    // deviceLists fills both lists in one call and must agree with the separate calls.
    manager->deviceLists(&all, &writable);
    QCOMPARE(all, manager->allDevices());
    QCOMPARE(writable, manager->writableDevices());
    QStringList ids;
    // devices() yields the devices in the same order as allDevices.
    for (const FSLocalDeviceManager::Device &device : manager->devices())
        ids << device->id();
    QCOMPARE(ids.join('|'), all);
    // Lookup by identifier is case-sensitive.
    QVERIFY(!manager->device("c"));

    // A single refresh emits deviceListChanged once.
    QSignalSpy changed(manager, &FSLocalDeviceManager::deviceListChanged);
    manager->refresh();
    QCOMPARE(changed.count(), 1);
}

void tst_FSLocalDeviceManager::emptyRootList()
{
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{});
    FSLocalDeviceManager *manager = FSLocalDeviceManager::instance();
    QCOMPARE(manager->allDevices(), QString());
    QCOMPARE(manager->writableDevices(), QString());
    // With no local roots the server list passes through, reparsed and printed in indented form.
    QCOMPARE(manager->mergeRootList("[{\"id\": 2}]"),
             QByteArray("[\n    {\n        \"id\": 2\n    }\n]\n"));
}

void tst_FSLocalDeviceManager::mergeRootList_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("serverCount");
    QTest::addColumn<qint64>("firstLocalId");

    // The first local id is one past the largest numeric server id, or 1 when there is none; for
    // example, 3, 7 and 5 give 8.
    QTest::newRow("ids 3, 7, 5") << QByteArray(R"([{"id":3},{"id":7},{"id":5}])") << 3 << qint64(8);
    QTest::newRow("empty list") << QByteArray("[]") << 0 << qint64(1);
    // Text that is not a JSON array counts as an empty server list, so the merged result holds
    // only the local roots.
    QTest::newRow("empty body") << QByteArray() << 0 << qint64(1);
    QTest::newRow("object, not array") << QByteArray(R"({"id":9})") << 0 << qint64(1);
    QTest::newRow("broken JSON") << QByteArray(R"([{"id":9},)") << 0 << qint64(1);
    // Ids are truncated toward zero. 1.9 counts as 1, so the next id is 2; -0.5 and 2.5 count as 0
    // and 2, giving 3.
    QTest::newRow("fraction truncated") << QByteArray(R"([{"id":1.9}])") << 1 << qint64(2);
    // A negative id cannot lower the start below 1.
    QTest::newRow("negative counts below the start")
        << QByteArray(R"([{"id":-3}])") << 1 << qint64(1);
    QTest::newRow("negative fraction truncated toward zero")
        << QByteArray(R"([{"id":-0.5},{"id":2.5}])") << 2 << qint64(3);
    // Only JSON numbers count as ids. A string id, a missing id and elements that are not objects
    // are passed on but ignored.
    QTest::newRow("numeric text is not a number")
        << QByteArray(R"([{"id":"7"}])") << 1 << qint64(1);
    QTest::newRow("missing id") << QByteArray(R"([{"name":"x"}])") << 1 << qint64(1);
    QTest::newRow("elements that are not objects")
        << QByteArray(R"([4, "x", null, [5]])") << 4 << qint64(1);
    // 1e300 does not fit in qint64, and the expected first id pins the value the manager derives
    // from it.
    QTest::newRow("huge id stays a number")
        << QByteArray(R"([{"id":1e300}])") << 1 << qint64(9007199254740001);
}

void tst_FSLocalDeviceManager::mergeRootList()
{
    QFETCH(QByteArray, server);
    QFETCH(int, serverCount);
    QFETCH(qint64, firstLocalId);

    QTemporaryDir tmp;
    FSLocalDeviceManager::setRootsForTesting(twoRoots(tmp.path()));
    const QByteArray merged = FSLocalDeviceManager::instance()->mergeRootList(server);
    const QJsonDocument document = QJsonDocument::fromJson(merged);
    QVERIFY(document.isArray());
    const QJsonArray array = document.array();
    // The server's elements come first, then C and D with consecutive ids.
    QCOMPARE(array.size(), serverCount + 2);
    // The server's elements pass unchanged, in their order.
    const QJsonArray original = QJsonDocument::fromJson(server).array();
    for (int i = 0; i < serverCount; ++i)
        QCOMPARE(array.at(i), original.at(i));
    QCOMPARE(array.at(serverCount).toObject().value("name").toString(), QString("Local C:"));
    // ids are read through toVariant().toLongLong(), so large values are not cut to int.
    QCOMPARE(array.at(serverCount).toObject().value("id").toVariant().toLongLong(), firstLocalId);
    QCOMPARE(array.at(serverCount + 1).toObject().value("name").toString(), QString("Local D:"));
    QCOMPARE(array.at(serverCount + 1).toObject().value("id").toVariant().toLongLong(),
             firstLocalId + 1);
}

void tst_FSLocalDeviceManager::mergeRootListExactForm()
{
    QTemporaryDir tmp;
    FSLocalDeviceManager::setRootsForTesting(
        QList<FSLocalDevice>{FSLocalDevice(tmp.path(), "C", "Local C:", true)});
    // The server element's keys are re-sorted on output, and the local root follows with id 5, one
    // past 4.
    QCOMPARE(FSLocalDeviceManager::instance()->mergeRootList(R"([{"name":"Home","id":4}])"),
             QByteArray("[\n"
                        "    {\n"
                        "        \"id\": 4,\n"
                        "        \"name\": \"Home\"\n"
                        "    },\n"
                        "    {\n"
                        "        \"datestamp\": 0,\n"
                        "        \"icon\": \"Folder/C\",\n"
                        "        \"id\": 5,\n"
                        "        \"isfile\": false,\n"
                        "        \"mdate\": \"\",\n"
                        "        \"name\": \"Local C:\",\n"
                        "        \"size\": \"\"\n"
                        "    }\n"
                        "]\n"));
}

void tst_FSLocalDeviceManager::mergeStoreList_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("firstLocalId");

    // Store ids follow the same rule as root ids: the largest here is 4, so the local stores get 5
    // and 6.
    QTest::newRow("stores 1 and 4")
        << QByteArray(
               R"([{"id":1,"name":"Home","localEditAvailable":false},{"id":4,"isLocal":true}])")
        << 5;
    QTest::newRow("empty list") << QByteArray("[]") << 1;
    QTest::newRow("not an array") << QByteArray(R"("stores")") << 1;
    // "7" and the missing id are ignored, 1.9 counts as 1 and -3 does not raise the start, so the
    // local stores begin at 2.
    QTest::newRow("odd ids") << QByteArray(R"([{"id":"7"},{"id":1.9},{"id":-3},{"name":"no id"}])")
                             << 2;
    // 3 is not an object, so it is no id; only {"id":2} counts, giving 3.
    QTest::newRow("elements that are not objects pass unchanged")
        << QByteArray(R"([3, {"id":2}])") << 3;
}

void tst_FSLocalDeviceManager::mergeStoreList()
{
    QFETCH(QByteArray, server);
    QFETCH(int, firstLocalId);

    QTemporaryDir tmp;
    FSLocalDeviceManager::setRootsForTesting(twoRoots(tmp.path()));
    const QJsonArray array =
        QJsonDocument::fromJson(FSLocalDeviceManager::instance()->mergeStoreList(server)).array();
    const QJsonArray original = QJsonDocument::fromJson(server).array();
    const int serverCount = original.size();
    QCOMPARE(array.size(), serverCount + 2);
    for (int i = 0; i < serverCount; ++i) {
        if (!original.at(i).isObject()) {
            QCOMPARE(array.at(i), original.at(i));
            continue;
        }
        // Every other key of a server store is kept as it was.
        QJsonObject expected = original.at(i).toObject();
        // Every server store is marked isLocal false and localEditAvailable true, replacing any
        // values it had, as the first row's flags show.
        expected.insert("isLocal", false);
        expected.insert("localEditAvailable", true);
        QCOMPARE(array.at(i).toObject(), expected);
    }
    for (int i = 0; i < 2; ++i) {
        const QJsonObject store = array.at(serverCount + i).toObject();
        // Local stores get consecutive ids from the first free one and are marked local without
        // local editing.
        QCOMPARE(store.value("id"), QJsonValue(firstLocalId + i));
        QCOMPARE(store.value("icon").toString(),
                 i == 0 ? QString("Folder/C") : QString("Folder/D"));
        QCOMPARE(store.value("isLocal"), QJsonValue(true));
        QCOMPARE(store.value("localEditAvailable"), QJsonValue(false));
    }
}

void tst_FSLocalDeviceManager::heldDeviceSurvivesRescans()
{
    QTemporaryDir tmp;
    FSLocalDeviceManager::setRootsForTesting(twoRoots(tmp.path()));
    // The Device handle keeps its device alive after the registry drops it.
    const FSLocalDeviceManager::Device held = FSLocalDeviceManager::instance()->device("C");
    QVERIFY(held);
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{});
    // Two more rescans with the empty list, so the old list has been replaced more than once.
    FSLocalDeviceManager::instance();
    FSLocalDeviceManager::instance();
    QVERIFY(!FSLocalDeviceManager::instance()->device("C"));
    // The device handed out before is still whole.
    QCOMPARE(held->id(), QString("C"));
    QCOMPARE(held->path(), tmp.path() + "/c");
}

void tst_FSLocalDeviceManager::concurrentRescansAndLookups()
{
    QTemporaryDir tmp;
    QVERIFY(QDir().mkpath(tmp.path() + "/c/folder"));
    FSLocalDeviceManager::setRootsForTesting(twoRoots(tmp.path()));
    FSLocalDeviceManager::instance();

    // Readers list and look up while writers rescan; every lookup must give a whole
    // device or none, and the two identifier lists must come from the same rescan.
    std::atomic<int> failures{0};
    // Failures are counted in an atomic and checked after the threads end, because QVERIFY inside
    // the lambda would only return from the lambda.
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // Even-numbered threads only rescan. Odd ones look up C, list it, and read both identifier
        // lists.
        threads << QThread::create([t, &failures] {
            for (int i = 0; i < 300; ++i) {
                if (t % 2 == 0) {
                    FSLocalDeviceManager::instance();
                    continue;
                }
                FSLocalDeviceManager *manager = FSLocalDeviceManager::instance();
                const FSLocalDeviceManager::Device device = manager->device("C");
                // The listing must show the folder made under c, which shows the handed-out
                // device's path is whole.
                if (!device || device->id() != QLatin1String("C") ||
                    !device->list(QString()).contains("\"folder\""))
                    ++failures;
                QString all;
                QString writable;
                // Both lists must come from the same rescan, so both must read C|D.
                manager->deviceLists(&all, &writable);
                if (all != QLatin1String("C|D") || writable != QLatin1String("C|D"))
                    ++failures;
            }
        });
    }
    for (QThread *thread : qAsConst(threads))
        thread->start();
    for (QThread *thread : qAsConst(threads)) {
        // wait blocks until the thread has finished, and only then is the thread deleted.
        QVERIFY(thread->wait());
        delete thread;
    }
    // All 600 reader iterations, across the two odd threads, must have passed.
    QCOMPARE(failures.load(), 0);
}

QTEST_GUILESS_MAIN(tst_FSLocalDeviceManager)
#include "tst_fslocaldevicemanager.moc"
