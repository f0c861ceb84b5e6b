/*
 * Tests FSLocalDevice, which serves one folder on disk as a root. It turns relative paths into
 * absolute ones only when they stay inside the root, lists a folder as indented JSON, and
 * describes itself through root, store and options entries. Before each test, init builds a fresh
 * temporary tree: root/ with a sub folder and four relative symbolic links, plus the sibling
 * folders outside and root-evil next to it. Each test builds a device with id T on root_ and
 * compares its output with literal JSON or with what QJsonDocument parses, so key order and
 * spacing matter.
 */
#include "fileservices/fslocaldevice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

// One local root: contained path resolution, listings, root and store entries, options.
class tst_FSLocalDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void absolutePath_data();
    void absolutePath();
    void filePath_data();
    void filePath();
    void listExactForm();
    void listOrder_data();
    void listOrder();
    void listSubdirectoryIcons();
    void listNothing_data();
    void listNothing();
    void listSymbolicLinks();
    void listWritesWhatQJsonDocumentWrites();
    void listDatesInLocalTime_data();
    void listDatesInLocalTime();
    void rootAndStoreEntry();
    void options_data();
    void options();

private:
    // Creates or truncates a file under root_ with the given bytes and sets its modification time
    // only when modified is valid. It returns false if opening, writing every byte, flushing or
    // setting the time fails.
    bool makeFile(const QString &relative, const QByteArray &content = QByteArray(),
                  const QDateTime &modified = QDateTime());
    // Collects the "name" field of each listing entry in order. Text that is not a JSON array
    // gives an empty list.
    QStringList listedNames(const QByteArray &json) const;

    std::unique_ptr<QTemporaryDir> tmp_;
    QString root_;
};

void tst_FSLocalDevice::initTestCase()
{
    // Listings format dates in the default locale and local time: pin both.
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void tst_FSLocalDevice::init()
{
    // Each test gets a new directory, so files and links made by one test never reach another;
    // cleanup deletes it.
    tmp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp_->isValid());
    root_ = tmp_->path() + "/root";
    QVERIFY(QDir().mkpath(root_ + "/sub"));
    QVERIFY(QDir().mkpath(tmp_->path() + "/outside"));
    // root-evil shares the text "root" with root_ as a prefix, so a containment check that
    // compared path strings by prefix would take it for a path inside the root.
    QVERIFY(QDir().mkpath(tmp_->path() + "/root-evil"));
    // The links are relative, so their targets depend on where they sit. link and dangling leave
    // the root, inlink stays inside it, and evil points at root-evil.
    QVERIFY(QFile::link("../outside", root_ + "/link"));
    QVERIFY(QFile::link("sub", root_ + "/inlink"));
    QVERIFY(QFile::link("../outside/nothing", root_ + "/dangling"));
    QVERIFY(QFile::link("../root-evil", root_ + "/evil"));
}

void tst_FSLocalDevice::cleanup()
{
    // Destroying the QTemporaryDir removes the whole tree, links included.
    tmp_.reset();
}

bool tst_FSLocalDevice::makeFile(const QString &relative, const QByteArray &content,
                                 const QDateTime &modified)
{
    QFile file(root_ + "/" + relative);
    // The flush comes before the time is set, so no buffered data is written at close, which would
    // bump the modification time again.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return false;
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QStringList tst_FSLocalDevice::listedNames(const QByteArray &json) const
{
    QStringList names;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &entry : array)
        names << entry.toObject().value("name").toString();
    return names;
}

void tst_FSLocalDevice::absolutePath_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected"); // relative to the root; "!" = refused

    // An empty relative path is the root itself, returned with a trailing slash. Other accepted
    // results drop a trailing slash.
    QTest::newRow("empty: the root with its slash") << ""
                                                    << "/";
    QTest::newRow("plain") << "a"
                           << "/a";
    QTest::newRow("nested, trailing slash") << "a/b/"
                                            << "/a/b";
    // Segments are checked one by one. Any segment that starts with a dot, including "." and "..",
    // refuses the whole path, while dots later in a name are allowed.
    QTest::newRow("dot segments refused") << "./a/./b"
                                          << "!";
    QTest::newRow("dot refused") << "."
                                 << "!";
    QTest::newRow("names that start with dots are hidden") << ".../..a/a.."
                                                           << "!";
    QTest::newRow("names that end with dots are names") << "a../b.c.."
                                                        << "/a../b.c..";
    QTest::newRow("hidden folder") << ".ssh"
                                   << "!";
    QTest::newRow("hidden folder deeper down") << "a/.x/b"
                                               << "!";
    QTest::newRow("hidden last segment") << "a/b/.x/"
                                         << "!";
    // Empty segments from a doubled slash are skipped, not refused.
    QTest::newRow("empty segments are no names") << "a//b"
                                                 << "/a/b";
    // "d/" repeated MaxDepth times is MaxDepth segments plus a trailing slash, which is dropped.
    // One more "d" makes MaxDepth + 1 segments, and that path is refused.
    QTest::newRow("as deep as allowed")
        << QString("d/").repeated(FSLocalDevice::MaxDepth)
        << "/" + QString("d/").repeated(FSLocalDevice::MaxDepth - 1) + "d";
    QTest::newRow("one segment too deep") << QString("d/").repeated(FSLocalDevice::MaxDepth) + "d"
                                          << "!";
    // A single segment longer than PATH_MAX is refused.
    QTest::newRow("longer than a path may be") << QString(PATH_MAX + 1, QChar('x')) << "!";
    // A link whose target stays inside the root resolves to the link's own path, not to its
    // target.
    QTest::newRow("existing link inside") << "inlink"
                                          << "/inlink";
    QTest::newRow("parent") << ".."
                            << "!";
    QTest::newRow("back in through the parent") << "../root"
                                                << "!";
    QTest::newRow("parent in the middle") << "a/../../outside"
                                          << "!";
    // Any ".." is refused, even where the result would stay inside the root.
    QTest::newRow("parent that stays inside is refused too") << "a/../b"
                                                             << "!";
    // Absolute input is refused rather than joined to the root.
    QTest::newRow("absolute") << "/etc"
                              << "!";
    QTest::newRow("double slash") << "//etc"
                                  << "!";
    QTest::newRow("NUL character") << QString("a") + QChar(0) + "b"
                                   << "!";
    // Links are followed. A path is refused when it, or a folder above it, leads out of the root,
    // even if the rest of the path does not exist.
    QTest::newRow("link out of the root") << "link"
                                          << "!";
    QTest::newRow("below a link out of the root") << "link/new/deeper"
                                                  << "!";
    // A link that points at nothing is refused too.
    QTest::newRow("dangling link") << "dangling"
                                   << "!";
    // evil leads to root-evil, which lies outside the root even though its path starts with the
    // root's path.
    QTest::newRow("link to a sibling sharing the root's name") << "evil"
                                                               << "!";
}

void tst_FSLocalDevice::absolutePath()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);

    // As the other tests show, the arguments are the root folder, the id used in icons, the
    // display name and whether the root is writable.
    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QString resolved = device.absolutePath(relative);
    // A refused path comes back as a null QString.
    if (expected == "!")
        QCOMPARE(resolved, QString());
    else
        QCOMPARE(resolved, root_ + expected);
}

void tst_FSLocalDevice::filePath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowDirItself");
    QTest::addColumn<QString>("expected"); // relative to the root; "!" = refused

    // filePath joins a directory, which is checked like absolutePath, and one name, which must be
    // a single plain segment.
    QTest::newRow("name in the root") << ""
                                      << "a.txt" << false << "/a.txt";
    QTest::newRow("name in a folder") << "sub"
                                      << "a.txt" << false << "/sub/a.txt";
    QTest::newRow("empty name refused") << "sub"
                                        << "" << false << "!";
    // allowDirItself lets an empty name stand for the directory itself, but ".." is still refused
    // with it.
    QTest::newRow("empty name as the directory") << "sub"
                                                 << "" << true << "/sub";
    QTest::newRow("dot") << "sub"
                         << "." << false << "!";
    QTest::newRow("dot dot") << "sub"
                             << ".." << true << "!";
    // A slash makes the name more than one segment, so the name is refused whatever follows.
    QTest::newRow("slash in the name") << ""
                                       << "sub/../../x" << false << "!";
    QTest::newRow("NUL in the name") << "" << QString("x") + QChar(0) << false << "!";
    QTest::newRow("refused directory") << "../outside"
                                       << "x" << false << "!";
    QTest::newRow("the name is a link out") << ""
                                            << "link" << false << "!";
    QTest::newRow("hidden name") << "sub"
                                 << ".profile" << false << "!";
    QTest::newRow("hidden directory") << ".config"
                                      << "x" << true << "!";
    // '|' is the separator of FSFileUtilities::splitPath's name lists, and filePath refuses it
    // inside a name.
    QTest::newRow("name with a bar") << ""
                                     << "a|b" << false << "!";
    QTest::newRow("name with dots inside") << ""
                                           << "a.b..c" << false << "/a.b..c";
    // PATH_MAX characters plus the root path exceed PATH_MAX, so the joined path is refused.
    QTest::newRow("name too long for a path")
        << "" << QString(PATH_MAX, QChar('x')) << false << "!";
}

void tst_FSLocalDevice::filePath()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(bool, allowDirItself);
    QFETCH(QString, expected);

    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QString resolved = device.filePath(dir, name, allowDirItself);
    if (expected == "!")
        QCOMPARE(resolved, QString());
    else
        QCOMPARE(resolved, root_ + expected);
}

void tst_FSLocalDevice::listExactForm()
{
    QVERIFY(QDir(root_).mkdir("alpha"));
    const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    QVERIFY(makeFile("b.txt", "abc", modified));
    QVERIFY(makeFile("A.txt", QByteArray(), modified));
    QVERIFY(makeFile(".hidden", "x"));
    // Only plain folders and files here.
    for (const char *link : {"link", "inlink", "dangling", "evil"})
        QVERIFY(QFile::remove(root_ + "/" + link));

    // Keys come out in sorted order, as QJsonDocument writes them. Folders carry datestamp 0 and
    // an empty mdate and size, and their icon is "Folder/" plus the id and the relative path.
    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QByteArray folder = "    {\n"
                              "        \"datestamp\": 0,\n"
                              "        \"icon\": \"Folder/T/%1\",\n"
                              "        \"id\": %2,\n"
                              "        \"isfile\": false,\n"
                              "        \"mdate\": \"\",\n"
                              "        \"name\": \"%1\",\n"
                              "        \"size\": \"\"\n"
                              "    }";
    // Files carry the modification time in milliseconds since the epoch and the short date in the
    // en_US locale and UTC zone pinned by initTestCase. The size is the byte count as a string,
    // and the icon is "/" plus the id and the path.
    const QByteArray file = "    {\n"
                            "        \"datestamp\": 1709647629000,\n"
                            "        \"icon\": \"/T/%1\",\n"
                            "        \"id\": %2,\n"
                            "        \"isfile\": true,\n"
                            "        \"mdate\": \"3/5/24 2:07 PM\",\n"
                            "        \"name\": \"%1\",\n"
                            "        \"size\": \"%3\"\n"
                            "    }";
    // Folders come first, then files, each group ordered without regard to case, so A.txt precedes
    // b.txt; .hidden is left out. The ids run 0 to 3 in that order. In each arg chain %1 is the
    // name, %2 the id and %3 the size, so b.txt, holding "abc", has size 3.
    const QString expected = "[\n" + QString(folder).arg("alpha").arg(0) + ",\n" +
                             QString(folder).arg("sub").arg(1) + ",\n" +
                             QString(file).arg("A.txt").arg(2).arg(0) + ",\n" +
                             QString(file).arg("b.txt").arg(3).arg(3) + "\n]\n";
    // A null QString lists the root.
    QCOMPARE(QString::fromUtf8(device.list(QString())), expected);
}

void tst_FSLocalDevice::listOrder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("folders before files")
        << QStringList{"zeta"} << QStringList{"alpha"} << QStringList{"zeta", "alpha"};
    QTest::newRow("case ignored") << QStringList{} << QStringList{"b", "A", "C"}
                                  << QStringList{"A", "b", "C"};
    // Names that differ only in case are ordered upper case first.
    QTest::newRow("names equal but for case: upper case first")
        << QStringList{} << QStringList{"a", "A"} << QStringList{"A", "a"};
    QTest::newRow("folders sorted among themselves")
        << QStringList{"Beta", "alpha"} << QStringList{"0"} << QStringList{"alpha", "Beta", "0"};
    // Hidden entries, whether folders or files, are left out entirely.
    QTest::newRow("hidden entries left out")
        << QStringList{".git"} << QStringList{".env", "x"} << QStringList{"x"};
}

void tst_FSLocalDevice::listOrder()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    // The test works in sub, which init already made, because the root itself would also list
    // init's links.
    const QString dir = root_ + "/sub";
    for (const QString &folder : qAsConst(folders))
        QVERIFY(QDir(dir).mkdir(folder));
    for (const QString &name : qAsConst(files))
        QVERIFY(makeFile("sub/" + name));

    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QByteArray json = device.list("sub");
    QCOMPARE(listedNames(json), expected);
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    // Each id equals the entry's position in the array. toInt(-1) makes a missing id fail even
    // against 0.
    for (int i = 0; i < array.size(); ++i)
        QCOMPARE(array.at(i).toObject().value("id").toInt(-1), i);
}

void tst_FSLocalDevice::listSubdirectoryIcons()
{
    QVERIFY(QDir().mkpath(root_ + "/sub/deeper/d"));
    QVERIFY(makeFile("sub/deeper/x y.txt", "12345"));

    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QJsonArray array = QJsonDocument::fromJson(device.list("sub/deeper")).array();
    QCOMPARE(array.size(), 2);
    // Icons carry the whole path from the root, not just the name, and spaces stay as they are.
    QCOMPARE(array.at(0).toObject().value("icon").toString(), QString("Folder/T/sub/deeper/d"));
    QCOMPARE(array.at(1).toObject().value("icon").toString(), QString("/T/sub/deeper/x y.txt"));
    // The size is the byte count as a JSON string, not a number.
    QCOMPARE(array.at(1).toObject().value("size"), QJsonValue("5"));
}

void tst_FSLocalDevice::listNothing_data()
{
    QTest::addColumn<QString>("relative");

    QTest::newRow("missing folder") << "nothing";
    QTest::newRow("a file, not a folder") << "file.txt";
    QTest::newRow("parent of the root") << "..";
    QTest::newRow("folder through a link out") << "link";
    QTest::newRow("absolute path") << "/";
}

void tst_FSLocalDevice::listNothing()
{
    QFETCH(QString, relative);

    // Both files exist so that a listing through link or outside the root would have something to
    // show.
    QVERIFY(makeFile("file.txt", "x"));
    QFile secret(tmp_->path() + "/outside/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();

    const FSLocalDevice device(root_, "T", "Local T:", true);
    // Every refused or missing folder lists as an empty array in indented form.
    QCOMPARE(device.list(relative), QByteArray("[\n]\n"));
}

void tst_FSLocalDevice::listSymbolicLinks()
{
    QVERIFY(makeFile("sub/in.txt", "x"));
    QVERIFY(QFile::link("sub/in.txt", root_ + "/filelink"));
    QFile secret(tmp_->path() + "/outside/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.close();
    QVERIFY(QFile::link("../outside/secret.txt", root_ + "/secretlink"));

    // Links that stay inside are shown like their targets; links that lead out,
    // or nowhere, are not shown.
    const FSLocalDevice device(root_, "T", "Local T:", true);
    // Folders, inlink among them, come before files. link, dangling, evil and secretlink are left
    // out.
    QCOMPARE(listedNames(device.list(QString())), (QStringList{"inlink", "sub", "filelink"}));
}

void tst_FSLocalDevice::listWritesWhatQJsonDocumentWrites()
{
    // Names that need escaping or are not ASCII, in a folder whose name needs
    // escaping too (it is part of every icon).
    const QString dir = "q \"dir\" \\ \u00e9";
    QVERIFY(QDir(root_).mkdir(dir));
    const QStringList names{
        "quote\"d",    "back\\slash",        "tab\tname",
        "new\nline",   "ctl\x01\x1f",        "del\x7f",
        "\u00fcmlaut", "\u65e5\u672c\u8a9e", QString::fromUtf8("emoji \xf0\x9f\x98\x80"),
        "folder\rname"};
    for (const QString &name : names)
        QVERIFY2(makeFile(dir + "/" + name, "x"), qPrintable(name));
    // A subfolder whose name also needs escaping; the listing must hold the named files plus this
    // folder plus the raw-named file.
    QVERIFY(QDir(root_ + "/" + dir).mkdir("sub\\\"folder"));
    // A name that is not UTF-8 at all.
    const QByteArray raw = QFile::encodeName(root_ + "/" + dir) + "/bad\xff\xfe";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QByteArray json = device.list(dir);
    ::unlink(raw.constData()); // QTemporaryDir cannot name it
    const QJsonDocument document = QJsonDocument::fromJson(json);
    QVERIFY(document.isArray());
    // Every entry is listed, the raw-named one included: the names, plus the subfolder, plus the
    // raw file.
    QCOMPARE(document.array().size(), names.size() + 2);
    // The listing must equal QJsonDocument's own indented output for what it parses to, so
    // escaping and spacing match Qt's writer exactly.
    QCOMPARE(json, document.toJson(QJsonDocument::Indented));
    QStringList listed = listedNames(json);
    // Names that are valid text must come back unchanged.
    for (const QString &name : names)
        QVERIFY2(listed.contains(name), qPrintable(name));
}

void tst_FSLocalDevice::listDatesInLocalTime_data()
{
    QTest::addColumn<QString>("locale"); // "" for the system's
    QTest::addColumn<QByteArray>("timeZone");

    QTest::newRow("en_US, UTC") << "en_US" << QByteArray("UTC");
    QTest::newRow("en_US, US Eastern with DST rule")
        << "en_US" << QByteArray("EST5EDT,M3.2.0,M11.1.0");
    QTest::newRow("en_US, Amsterdam") << "en_US" << QByteArray("Europe/Amsterdam");
    QTest::newRow("C (shows seconds), Kolkata") << "C" << QByteArray("Asia/Kolkata");
    QTest::newRow("C, US Eastern") << "C" << QByteArray("EST5EDT,M3.2.0,M11.1.0");
    QTest::newRow("German, Berlin") << "de_DE" << QByteArray("Europe/Berlin");
    QTest::newRow("system locale, Amsterdam") << "" << QByteArray("Europe/Amsterdam");
}

void tst_FSLocalDevice::listDatesInLocalTime()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, timeZone);

    // The zone and locale are saved here and put back at the end, so later rows and tests keep
    // initTestCase's settings.
    const QByteArray previousZone = qgetenv("TZ");
    const QLocale previousLocale;
    // tzset after qputenv makes the C library read the new TZ value.
    qputenv("TZ", timeZone);
    ::tzset();
    QLocale::setDefault(locale.isEmpty() ? QLocale::system() : QLocale(locale));

    // Around daylight-saving changes, within one minute, before 1970 and after 2037.
    const QList<QDateTime> times{QDateTime(QDate(1901, 12, 14), QTime(0, 0), Qt::UTC),
                                 QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC),
                                 QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
                                 QDateTime(QDate(2024, 3, 10), QTime(6, 59, 59), Qt::UTC),
                                 QDateTime(QDate(2024, 3, 10), QTime(7, 0, 0), Qt::UTC),
                                 QDateTime(QDate(2024, 3, 31), QTime(0, 59, 30), Qt::UTC),
                                 QDateTime(QDate(2024, 3, 31), QTime(1, 0, 30), Qt::UTC),
                                 QDateTime(QDate(2024, 6, 15), QTime(12, 34, 5, 789), Qt::UTC),
                                 QDateTime(QDate(2024, 6, 15), QTime(12, 34, 56), Qt::UTC),
                                 QDateTime(QDate(2024, 11, 3), QTime(5, 30), Qt::UTC),
                                 QDateTime(QDate(2024, 11, 3), QTime(6, 30), Qt::UTC),
                                 QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59), Qt::UTC),
                                 QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::UTC),
                                 QDateTime(QDate(2040, 7, 1), QTime(12, 0), Qt::UTC)};
    // Names are padded to two digits, f00 to f13, so name order equals index order; unpadded, f10
    // would sort before f2. The 2038 time is the first second a signed 32-bit count of seconds
    // cannot hold.
    for (int i = 0; i < times.size(); ++i)
        QVERIFY(makeFile(QString("sub/f%1").arg(i, 2, 10, QLatin1Char('0')), "x", times.at(i)));

    const FSLocalDevice device(root_, "T", "Local T:", true);
    const QJsonArray array = QJsonDocument::fromJson(device.list("sub")).array();
    QCOMPARE(array.size(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        // (QFileInfo has no date for a file modified at the very start of 1970;
        // the listing shows it like any other.)
        const QJsonObject entry = array.at(i).toObject();
        const qint64 msecs = times.at(i).toMSecsSinceEpoch();
        // mdate must equal QLocale's short format of that instant in the current locale and zone.
        // datestamp must be the instant in milliseconds since the epoch, whatever the zone.
        QCOMPARE(entry.value("mdate").toString(),
                 QLocale().toString(QDateTime::fromMSecsSinceEpoch(msecs), QLocale::ShortFormat));
        // JSON numbers are read as doubles. The 12:34:05.789 time checks that milliseconds
        // survive.
        QCOMPARE(qint64(entry.value("datestamp").toDouble()), msecs);
    }

    // Restoring the locale and the zone undoes the changes made at the start of this function.
    QLocale::setDefault(previousLocale);
    qputenv("TZ", previousZone);
    ::tzset();
}

void tst_FSLocalDevice::rootAndStoreEntry()
{
    // The root entry is a folder entry whose name is the display name and whose icon is "Folder/"
    // plus the id alone.
    const FSLocalDevice device(root_, "LocalDocuments", "Local Documents", true);
    const QJsonObject root{{"isfile", false}, {"name", "Local Documents"},
                           {"mdate", ""},     {"icon", "Folder/LocalDocuments"},
                           {"datestamp", 0},  {"size", ""}};
    QCOMPARE(device.rootEntry(), root);
    QJsonObject store = root;
    // A store entry is the root entry plus these two flags.
    store.insert("localEditAvailable", false);
    store.insert("isLocal", true);
    QCOMPARE(device.storeEntry(), store);
}

void tst_FSLocalDevice::options_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QByteArray>("rights");

    // Only the third to fifth letters of rights depend on writability.
    QTest::newRow("writable root") << true << QByteArray("BRWCD-");
    QTest::newRow("read-only root") << false << QByteArray("BR----");
}

void tst_FSLocalDevice::options()
{
    QFETCH(bool, writable);
    QFETCH(QByteArray, rights);

    const FSLocalDevice device(root_, "T", "Local T:", writable);
    // Every other part of the options is fixed: the empty arrays and object, the two
    // comma-separated lists, and keys in sorted order as QJsonDocument writes them.
    const QByteArray expected =
        "{\n"
        "    \"allowedLiveEditExtensions\": [\n"
        "    ],\n"
        "    \"fileActionExtensions\": {\n"
        "    },\n"
        "    \"localEditExtensions\": [\n"
        "    ],\n"
        "    \"notAllowedKeys\": "
        "\"LIVE_EDIT,THIN_APP_EDIT,EMAIL,UPLOAD,DOWNLOAD,SAVE,DOWNLOAD_ZIP,CVCOPY,ZIP,UNZIP,"
        "PRINT\",\n"
        "    \"rights\": \"" +
        rights +
        "\",\n"
        "    \"thinAppFileMappings\": [\n"
        "    ],\n"
        "    \"zohoExtensions\": "
        "\"doc,docx,rtf,odt,htm,html,txt,xls,xlsx,sxc,ods,csv,tsv,ppt,pptx,pps,ppsx,odp,sxi\"\n"
        "}\n";
    QCOMPARE(device.options(), expected);
}

QTEST_GUILESS_MAIN(tst_FSLocalDevice)
#include "tst_fslocaldevice.moc"
