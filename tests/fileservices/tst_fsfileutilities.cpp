/*
 * Data-driven QtTest cases for FSFileUtilities. splitPath and splitPathKeepEmpty percent-decode a
 * "directory/name|name" text into a directory and a list of names. resultsToJson prints a
 * name-to-success map as indented JSON. uniqueName picks a free file name in a directory. Each
 * test slot runs once per row of its matching _data slot, reading the row through QFETCH. Only
 * uniqueName touches the disk, through a fresh temporary directory for each row.
 */
#include "fileservices/fsfileutilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Name-list decoding, the per-name result list and free names.
class tst_FSFileUtilities : public QObject
{
    Q_OBJECT

private slots:
    void splitPath_data();
    void splitPath();
    void splitPathKeepEmpty_data();
    void splitPathKeepEmpty();
    void resultsToJson_data();
    void resultsToJson();
    void uniqueName_data();
    void uniqueName();
};

void tst_FSFileUtilities::splitPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("names");

    // The directory is everything before the last slash, and the names are the rest split at '|',
    // so "docs/2024/a.txt|b.txt" gives "docs/2024" and two names.
    QTest::newRow("directory and two names") << "docs/2024/a.txt|b.txt"
                                             << "docs/2024" << QStringList{"a.txt", "b.txt"};
    QTest::newRow("no slash: root and the whole text as names")
        << "a.txt|b.txt"
        << "" << QStringList{"a.txt", "b.txt"};
    // Empty names from doubled or trailing bars are dropped, so a text with only separators after
    // the slash gives no names at all.
    QTest::newRow("doubled and trailing separators dropped") << "d/a||b|"
                                                             << "d" << QStringList{"a", "b"};
    QTest::newRow("only separators") << "d/||"
                                     << "d" << QStringList{};
    QTest::newRow("trailing slash: no names") << "d/"
                                              << "d" << QStringList{};
    QTest::newRow("empty") << ""
                           << "" << QStringList{};
    QTest::newRow("escaped space decoded") << "my%20docs/a%20b.txt"
                                           << "my docs" << QStringList{"a b.txt"};
    QTest::newRow("UTF-8 escapes read as UTF-8")
        << "caf%C3%A9/na%C3%AFve.txt" << QString::fromUtf8("café")
        << QStringList{QString::fromUtf8("naïve.txt")};
    // Decoding happens before splitting, so %7C acts as a bar and %2F as a slash. For example,
    // "a%2Fb/c" decodes to "a/b/c", whose last slash gives "a/b" and ["c"].
    QTest::newRow("escaped separator separates") << "d/a%7Cb"
                                                 << "d" << QStringList{"a", "b"};
    QTest::newRow("escaped slash splits after decoding") << "a%2Fb/c"
                                                         << "a/b" << QStringList{"c"};
    // "%2520" decodes to "%20" and is not decoded a second time, so the name keeps its percent
    // sign.
    QTest::newRow("escaped percent decoded once") << "d/100%2520"
                                                  << "d" << QStringList{"100%20"};
}

void tst_FSFileUtilities::splitPath()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QStringList, names);

    // The list starts with a stale entry, so each row also checks that splitPath clears the list
    // before filling it.
    QStringList actual{"stale"};
    QCOMPARE(FSFileUtilities::splitPath(path, &actual), dir);
    QCOMPARE(actual, names);
}

void tst_FSFileUtilities::splitPathKeepEmpty_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("names");

    // Unlike splitPath, empty names are kept. A trailing '|' yields an empty last name, and a
    // trailing slash yields one empty name, which stands for the directory itself.
    QTest::newRow("trailing separator keeps an empty name") << "d/a|"
                                                            << "d" << QStringList{"a", ""};
    QTest::newRow("trailing slash: the directory itself") << "d/"
                                                          << "d" << QStringList{""};
    QTest::newRow("decoded like splitPath") << "a%20b/c%7Cd"
                                            << "a b" << QStringList{"c", "d"};
}

void tst_FSFileUtilities::splitPathKeepEmpty()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QStringList, names);

    QStringList actual;
    QCOMPARE(FSFileUtilities::splitPathKeepEmpty(path, &actual), dir);
    QCOMPARE(actual, names);
}

void tst_FSFileUtilities::resultsToJson_data()
{
    using Results = QMap<QString, bool>;
    QTest::addColumn<Results>("results");
    QTest::addColumn<QByteArray>("json");

    // An empty map still prints both brackets, each on its own line.
    QTest::newRow("empty") << Results{} << QByteArray("[\n]\n");
    // Ordered by name in code-unit order: upper case before lower case.
    QTest::newRow("ordered by name, booleans")
        << Results{{"b.txt", false}, {"B.txt", true}, {"a \"q\".txt", true}}
        << QByteArray("[\n"
                      "    {\n"
                      "        \"name\": \"B.txt\",\n"
                      "        \"success\": true\n"
                      "    },\n"
                      "    {\n"
                      "        \"name\": \"a \\\"q\\\".txt\",\n"
                      "        \"success\": true\n"
                      "    },\n"
                      "    {\n"
                      "        \"name\": \"b.txt\",\n"
                      "        \"success\": false\n"
                      "    }\n"
                      "]\n");
}

void tst_FSFileUtilities::resultsToJson()
{
    using Results = QMap<QString, bool>;
    QFETCH(Results, results);
    QFETCH(QByteArray, json);

    // The output must match byte for byte, including the four-space indentation, the escaped
    // quotes and the final newline.
    QCOMPARE(FSFileUtilities::resultsToJson(results), json);
}

void tst_FSFileUtilities::uniqueName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The number goes in parentheses before the first dot and counts up from 1 to the first name
    // not on disk. Here report.docx and report (1).docx exist, so the answer is report (2).docx.
    QTest::newRow("first free number")
        << QStringList{"report.docx", "report (1).docx"} << "report.docx"
        << "report (2).docx";
    QTest::newRow("inserted at the first dot")
        << QStringList{"report.final.docx"} << "report.final.docx"
        << "report (1).final.docx";
    QTest::newRow("no dot: appended") << QStringList{"README"} << "README"
                                      << "README (1)";
    // Only existence is checked, not the highest number in use, so with a (2).txt present, a
    // (1).txt is still free and is chosen.
    QTest::newRow("gap is reused") << QStringList{"a.txt", "a (2).txt"} << "a.txt"
                                   << "a (1).txt";
    // A name that begins with a dot has its first dot at position 0, so the number goes in front
    // and the result starts with a space.
    QTest::newRow("leading dot") << QStringList{".profile"} << ".profile"
                                 << " (1).profile";
}

void tst_FSFileUtilities::uniqueName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Empty files are enough, since only their names matter.
    for (const QString &file : qAsConst(existing)) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The result is a full path. A trailing slash on the directory argument must not produce a
    // doubled slash.
    QCOMPARE(FSFileUtilities::uniqueName(dir.path(), name), dir.path() + "/" + expected);
    QCOMPARE(FSFileUtilities::uniqueName(dir.path() + "/", name), dir.path() + "/" + expected);
}

QTEST_GUILESS_MAIN(tst_FSFileUtilities)
#include "tst_fsfileutilities.moc"
