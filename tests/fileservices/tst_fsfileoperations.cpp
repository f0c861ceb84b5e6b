/*
 * Runs file operations through FSFixture::get, which wraps a path in a GET on the made-up server
 * and hands it to the account's request handlers; each test then compares the answer body, often
 * with text built by results(), and checks the temporary root on disk through entries(),
 * readFile() and exists(). init() builds a new fixture for every test function and data row, so
 * each starts on empty folders. It also swaps the view handler's opener for a lambda that records
 * URLs in opened_, so view tests count what would be opened without opening anything.
 * pageEncoded() builds request paths the way the server's page does.
 */
#include "fileservices/fsfileviewlocalhandler.h"
#include "fsfixture.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtTest>

// Listing, delete, rename, new folder, new file, file information and local view,
// through the request handlers of an account, on a temporary root. Names in the
// requests are written as the server's file page writes them: every path part
// percent-encoded on its own.
class tst_FSFileOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listFolderWithEscapedName_data();
    void listFolderWithEscapedName();
    void deleteFiles();
    void deleteMatchesNamesLiterally_data();
    void deleteMatchesNamesLiterally();
    void rename_data();
    void rename();
    void newFolder_data();
    void newFolder();
    void newFile_data();
    void newFile();
    void newFileKeepsExistingFile();
    void fileInfo();
    void fileInfoListsTheDirectoryForAnEmptyName();
    void viewLocal();
    void viewOpensEachFileOnceAndOnlyAFew();
    void viewNeverRunsAProgram_data();
    void viewNeverRunsAProgram();

private:
    static QString pageEncoded(const QString &relative);
    static QByteArray results(const QList<QPair<QString, bool>> &records);
    QStringList entries(const QString &relative = QString()) const;

    std::unique_ptr<FSFixture> fixture_;
    QList<QUrl> opened_;
};

// Fixes the time zone and the default locale, so dates in the answers, such as fileInfo's
// "11/20/23 9:05 AM", come out the same on every machine.
void tst_FSFileOperations::initTestCase()
{
    qputenv("TZ", "UTC");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void tst_FSFileOperations::init()
{
    // A new fixture per function and data row also means new roots and a new account, so no row
    // sees files left behind by another.
    fixture_ = std::make_unique<FSFixture>();
    QVERIFY(fixture_->isValid());
    // Clears the URLs recorded by the previous row, so size checks on opened_ count only this
    // row's opens.
    opened_.clear();
    FSFileViewLocalHandler::setOpener([this](const QUrl &url) { opened_ << url; });
}

// Takes the recording lambda back out of the handler before the fixture goes, because the lambda
// captures this test object. Destroying the fixture resets the device roots and lets QTemporaryDir
// remove the folders.
void tst_FSFileOperations::cleanup()
{
    FSFileViewLocalHandler::setOpener(nullptr);
    fixture_.reset();
}

// Builds exactly the text the handlers answer with: an array indented by four spaces, "name"
// before "success", and a final newline. For example, {{"a", true}} gives "[\n    {\n
// \"name\": \"a\",\n        \"success\": true\n    }\n]\n".
QByteArray tst_FSFileOperations::results(const QList<QPair<QString, bool>> &records)
{
    // Without this case, joining no objects would give "[\n\n]\n", which has an empty line that
    // the handlers' empty answer does not.
    if (records.isEmpty())
        return "[\n]\n";
    QStringList objects;
    for (const auto &record : records) {
        objects << QString("    {\n        \"name\": \"%1\",\n        \"success\": %2\n    }")
                       .arg(record.first, record.second ? "true" : "false");
    }
    return ("[\n" + objects.join(",\n") + "\n]\n").toUtf8();
}

// Encodes each part between slashes on its own, so the slashes stay as separators. For example,
// "Tom & Jerry/C++" becomes "Tom%20%26%20Jerry/C%2B%2B". toPercentEncoding turns a QString into
// UTF-8 first, so non-ASCII characters become multi-byte escapes.
QString tst_FSFileOperations::pageEncoded(const QString &relative)
{
    // What the page's encodeURIComponent leaves as it is besides the unreserved
    // characters.
    QStringList parts;
    // A name without a slash splits into one part, so it is simply encoded whole.
    for (const QString &part : relative.split('/'))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part, "!'()*"));
    return parts.join('/');
}

QStringList tst_FSFileOperations::entries(const QString &relative) const
{
    // Hidden and System are included so dot files and links to missing targets are counted too.
    // Sorting by name, case-sensitively, makes the result comparable with the sorted lists in the
    // data rows.
    return QDir(fixture_->root() + "/" + relative)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                   QDir::Name);
}

void tst_FSFileOperations::listFolderWithEscapedName_data()
{
    // Folder names with characters that have a meaning in URLs. Each must reach the disk unchanged
    // after the handler decodes the request once.
    QTest::addColumn<QString>("folder");

    QTest::newRow("ampersand and spaces") << "Tom & Jerry";
    QTest::newRow("plus signs") << "C++";
    QTest::newRow("percent sign") << "50%";
    QTest::newRow("comma, semicolon, equals sign") << "a,b;c=d";
    QTest::newRow("hash and question mark") << "#1?";
    QTest::newRow("dollar, at sign, colon") << "$5@home:x";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Été ñ 日本");
    // Encoded, this becomes "%2541..." and must be decoded only once. A second decoding would turn
    // it into a different name or even a path.
    QTest::newRow("escape-like text is literal") << "%41%2F%2e";
    // Three levels, each part encoded separately by pageEncoded.
    QTest::newRow("nested") << "Tom & Jerry/C++/50%";
}

void tst_FSFileOperations::listFolderWithEscapedName()
{
    QFETCH(QString, folder);

    QVERIFY(QDir(fixture_->root()).mkpath(folder));
    QVERIFY(fixture_->writeFile(folder + "/x.txt", "12"));
    // The device identifier "T" comes before the folder path, as in every request here.
    const FSFixture::Result result =
        fixture_->get("/tqFileServices/tqdirectory/list/T/" + pageEncoded(folder));
    QVERIFY(result.handled);
    const QJsonArray listing = QJsonDocument::fromJson(result.body()).array();
    QCOMPARE(listing.size(), 1);
    const QJsonObject entry = listing.at(0).toObject();
    QCOMPARE(entry.value("name").toString(), QString("x.txt"));
    // The icon path is the device plus the decoded path, so the folder appears in it exactly as it
    // is on disk.
    QCOMPARE(entry.value("icon").toString(), "/T/" + folder + "/x.txt");
    // The size is given as a string: "2" for the two bytes written.
    QCOMPARE(entry.value("size").toString(), QString("2"));
}

void tst_FSFileOperations::deleteFiles()
{
    QVERIFY(QDir().mkpath(fixture_->root() + "/d/full/inner"));
    QVERIFY(QDir().mkpath(fixture_->root() + "/d/empty"));
    QVERIFY(fixture_->writeFile("d/a.txt", "a"));
    QVERIFY(fixture_->writeFile("d/.hidden", "h"));
    QVERIFY(fixture_->writeFile("d/target.txt", "t"));
    // The target is relative, so the link resolves inside d. Deleting it must remove only the
    // link.
    QVERIFY(QFile::link("target.txt", fixture_->root() + "/d/link"));

    // Names after the folder are separated by "|". The trailing "|" adds an empty name, which gets
    // no record in the answer, as the four expected records show.
    const FSFixture::Result result = fixture_->get(
        "/tqFileServices/tqfile/delete/T/d/missing.txt|a.txt|full|empty|.hidden|link|");
    QVERIFY(result.handled);
    // Records in name order; the missing and the hidden name have none. A link goes,
    // its target stays; a folder with content stays.
    QCOMPARE(result.body(),
             results({{"a.txt", true}, {"empty", true}, {"full", false}, {"link", true}}));
    // The hidden file is left on disk as well as left out of the answer.
    QCOMPARE(entries("d"), (QStringList{".hidden", "full", "target.txt"}));
    QCOMPARE(entries("d/full"), QStringList{"inner"});
}

// Delete treats each name as a literal file name. Characters that a shell pattern would expand
// match only a file of exactly that name.
void tst_FSFileOperations::deleteMatchesNamesLiterally_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("remaining");

    const QStringList all{"a*", "a?c", "abc", "axc"};
    // Only the file named "a*" goes; "abc" and "axc" stay.
    QTest::newRow("star is a character")
        << "a*" << results({{"a*", true}}) << QStringList{"a?c", "abc", "axc"};
    // The question mark is sent escaped, because an unescaped ? would start the URL's query.
    QTest::newRow("question mark is a character")
        << "a%3Fc" << results({{"a?c", true}}) << QStringList{"a*", "abc", "axc"};
    QTest::newRow("pattern without such a file matches nothing") << "*.txt" << results({}) << all;
    // As a pattern this would match "abc" and "axc", but no file has this exact name, so the
    // answer is empty and all four files stay.
    QTest::newRow("bracket expression matches nothing") << "a[bx]c" << results({}) << all;
}

void tst_FSFileOperations::deleteMatchesNamesLiterally()
{
    QFETCH(QString, names);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, remaining);

    for (const char *name : {"a*", "a?c", "abc", "axc"})
        QVERIFY(fixture_->writeFile(name));
    const FSFixture::Result result = fixture_->get("/tqFileServices/tqfile/delete/T/" + names);
    QCOMPARE(result.body(), answer);
    QCOMPARE(entries(), remaining);
}

// Each request is "old:new" under T/. The answer has one record, named after the old name.
// remaining lists the root afterwards; rename() sorts it.
void tst_FSFileOperations::rename_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("rename a file")
        << "a.txt:c.txt" << results({{"a.txt", true}}) << QStringList{"b.txt", "c.txt", "f"};
    QTest::newRow("rename a folder")
        << "f:g" << results({{"f", true}}) << QStringList{"a.txt", "b.txt", "g"};
    QTest::newRow("to its own name")
        << "a.txt:a.txt" << results({{"a.txt", true}}) << QStringList{"a.txt", "b.txt", "f"};
    // A rename never replaces an existing entry. rename() also checks that b.txt keeps its
    // content.
    QTest::newRow("onto an existing file")
        << "a.txt:b.txt" << results({{"a.txt", false}}) << QStringList{"a.txt", "b.txt", "f"};
    QTest::newRow("onto an existing folder")
        << "a.txt:f" << results({{"a.txt", false}}) << QStringList{"a.txt", "b.txt", "f"};
    QTest::newRow("missing file") << "x.txt:y.txt" << results({{"x.txt", false}})
                                  << QStringList{"a.txt", "b.txt", "f"};
    // Only the first name before the colon is renamed; b.txt stays untouched and gets no record.
    QTest::newRow("first of several names")
        << "a.txt|b.txt:c.txt" << results({{"a.txt", true}}) << QStringList{"b.txt", "c.txt", "f"};
    QTest::newRow("escapes in both names decoded")
        << "a%2Etxt:new%20name" << results({{"a.txt", true}})
        << QStringList{"b.txt", "f", "new name"};
    QTest::newRow("to a name with an ampersand")
        << "a.txt:a%26b.txt" << results({{"a.txt", true}}) << QStringList{"a&b.txt", "b.txt", "f"};
    QTest::newRow("to a name with plus signs") << "a.txt:C%2B%2B.txt" << results({{"a.txt", true}})
                                               << QStringList{"C++.txt", "b.txt", "f"};
    QTest::newRow("to a name with a percent sign")
        << "a.txt:50%25.txt" << results({{"a.txt", true}}) << QStringList{"50%.txt", "b.txt", "f"};
    QTest::newRow("to a name with , ; = # ? $ @ :")
        << "a.txt:x%2C%3B%3D%23%3F%24%40%3A.txt" << results({{"a.txt", true}})
        << QStringList{"b.txt", "f", "x,;=#?$@:.txt"};
    QTest::newRow("to a non-ASCII name")
        << "a.txt:%C3%A9t%C3%A9%20%E6%97%A5.txt" << results({{"a.txt", true}})
        << QStringList{"b.txt", "f", QString::fromUtf8("été 日.txt")};
    // "%25" decodes once to "%", so the new name keeps the literal text "%41%2F".
    QTest::newRow("escape-like text in the new name is literal")
        << "a.txt:%2541%252F.txt" << results({{"a.txt", true}})
        << QStringList{"%41%2F.txt", "b.txt", "f"};
    QTest::newRow("from a name with escapes to plain")
        << "a%2Etxt:plain" << results({{"a.txt", true}}) << QStringList{"b.txt", "f", "plain"};
    // A slash that appears only after decoding is refused, so the file cannot be moved into f
    // through a rename.
    QTest::newRow("escaped slash in the new name refused")
        << "a.txt:f%2Fa.txt" << results({{"a.txt", false}}) << QStringList{"a.txt", "b.txt", "f"};
}

void tst_FSFileOperations::rename()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, remaining);

    QVERIFY(fixture_->writeFile("a.txt", "A"));
    QVERIFY(fixture_->writeFile("b.txt", "B"));
    QVERIFY(QDir(fixture_->root()).mkdir("f"));
    const FSFixture::Result result = fixture_->get("/tqFileServices/tqfile/rename/T/" + request);
    QVERIFY(result.handled);
    QCOMPARE(result.body(), answer);
    // Sorted with the same case-sensitive order as entries(), for example "C++.txt" before
    // "b.txt".
    remaining.sort();
    QCOMPARE(entries(), remaining);
    // If b.txt is still there, its content must still be "B", so a refused rename onto it did not
    // overwrite it.
    if (remaining.contains("b.txt"))
        QCOMPARE(fixture_->readFile("b.txt"), QByteArray("B"));
}

void tst_FSFileOperations::newFolder_data()
{
    // path is the parent folders plus the new name. The record names only the decoded last part.
    // An empty created means nothing may appear on disk.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("created");

    QTest::newRow("in the root") << "new" << results({{"new", true}}) << "new";
    QTest::newRow("in a folder") << "f/new" << results({{"new", true}}) << "f/new";
    QTest::newRow("name with a space")
        << "f/new%20one" << results({{"new one", true}}) << "f/new one";
    QTest::newRow("existing folder") << "f" << results({{"f", false}}) << "";
    QTest::newRow("existing file") << "a.txt" << results({{"a.txt", false}}) << "";
    QTest::newRow("parent missing") << "nothing/new" << results({{"new", false}}) << "";
    // The trailing slash leaves an empty last part, which is answered false under an empty name.
    QTest::newRow("empty name") << "f/" << results({{"", false}}) << "";
    QTest::newRow("ampersand") << "Q%26A" << results({{"Q&A", true}}) << "Q&A";
    QTest::newRow("plus signs") << "f/C%2B%2B" << results({{"C++", true}}) << "f/C++";
    QTest::newRow("percent sign") << "50%25" << results({{"50%", true}}) << "50%";
    QTest::newRow(", ; = # ? $ @ :")
        << "x%2C%3B%3D%23%3F%24%40%3A" << results({{"x,;=#?$@:", true}}) << "x,;=#?$@:";
    QTest::newRow("non-ASCII") << "%C3%89t%C3%A9%20%E6%97%A5"
                               << results({{QString::fromUtf8("Été 日"), true}})
                               << QString::fromUtf8("Été 日");
    QTest::newRow("escape-like text is literal")
        << "%2541%252F" << results({{"%41%2F", true}}) << "%41%2F";
    QTest::newRow("in a folder with an escaped name")
        << "T%26J/Q%26A" << results({{"Q&A", true}}) << "T&J/Q&A";
    // The decoded last part "f/new" is refused as a whole; it is not created as a folder inside f.
    QTest::newRow("escaped slash in the name refused")
        << "f%2Fnew" << results({{"f/new", false}}) << "";
}

void tst_FSFileOperations::newFolder()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(QString, created);

    QVERIFY(fixture_->writeFile("a.txt"));
    QVERIFY(QDir(fixture_->root()).mkdir("f"));
    QVERIFY(QDir(fixture_->root()).mkdir("T&J"));
    // A snapshot of the root and of f, so a refused row can show that nothing was created in
    // either.
    const QStringList before = entries() + entries("f");
    const FSFixture::Result result = fixture_->get("/tqFileServices/tqfile/newfolder/T/" + path);
    QCOMPARE(result.body(), answer);
    if (created.isEmpty())
        QCOMPARE(entries() + entries("f"), before);
    else
        QVERIFY(QFileInfo(fixture_->root() + "/" + created).isDir());
}

void tst_FSFileOperations::newFile_data()
{
    QTest::addColumn<QString>("name");
    // Resource path of the file a new document of that name should start from.
    QTest::addColumn<QString>("templateName"); // "" for an empty file

    QTest::newRow("spreadsheet") << "notes.xlsx"
                                 << ":/templates/xlsx";
    QTest::newRow("old spreadsheet") << "notes.xls"
                                     << ":/templates/xls";
    QTest::newRow("presentation") << "talk.pptx"
                                  << ":/templates/pptx";
    // Only the text after the last dot counts, so "final" plays no part.
    QTest::newRow("old presentation") << "talk.final.ppt"
                                      << ":/templates/ppt";
    QTest::newRow("word-processing: empty") << "notes.docx"
                                            << "";
    // Only lower-case extensions pick a template.
    QTest::newRow("upper-case extension: empty") << "NOTES.XLSX"
                                                 << "";
    // With no dot, "xlsx" counts as the extension, so the spreadsheet template is used.
    QTest::newRow("without a dot the whole name is the extension") << "xlsx"
                                                                   << ":/templates/xlsx";
    QTest::newRow("trailing dot: empty") << "notes."
                                         << "";
}

void tst_FSFileOperations::newFile()
{
    QFETCH(QString, name);
    QFETCH(QString, templateName);

    QVERIFY(QDir(fixture_->root()).mkdir("f"));
    const FSFixture::Result result = fixture_->get("/tqFileServices/tqfile/newfile/T/f/" + name);
    QCOMPARE(result.body(), results({{name, true}}));
    QByteArray expected;
    if (!templateName.isEmpty()) {
        QFile templateFile(templateName);
        QVERIFY(templateFile.open(QIODevice::ReadOnly));
        expected = templateFile.readAll();
        // A template over 1000 bytes makes sure the comparison below cannot pass just because both
        // sides are empty.
        QVERIFY(expected.size() > 1000);
    }
    QCOMPARE(fixture_->readFile("f/" + name), expected);
    const QFileInfo info(fixture_->root() + "/f/" + name);
    // The new file must be readable and writable by its owner, whether it came from a template or
    // not.
    QVERIFY(info.permissions() & QFile::ReadOwner);
    QVERIFY(info.permissions() & QFile::WriteOwner);
}

void tst_FSFileOperations::newFileKeepsExistingFile()
{
    // Existing files, both one with a template type and one without, are answered false and keep
    // their content.
    QVERIFY(fixture_->writeFile("notes.xlsx", "my numbers"));
    QVERIFY(fixture_->writeFile("notes.txt", "my text"));
    QCOMPARE(fixture_->get("/tqFileServices/tqfile/newfile/T/notes.xlsx").body(),
             results({{"notes.xlsx", false}}));
    QCOMPARE(fixture_->get("/tqFileServices/tqfile/newfile/T/notes.txt").body(),
             results({{"notes.txt", false}}));
    QCOMPARE(fixture_->readFile("notes.xlsx"), QByteArray("my numbers"));
    QCOMPARE(fixture_->readFile("notes.txt"), QByteArray("my text"));

    // Missing folder: nothing to create it in.
    QCOMPARE(fixture_->get("/tqFileServices/tqfile/newfile/T/nothing/a.txt").body(),
             results({{"a.txt", false}}));
}

void tst_FSFileOperations::fileInfo()
{
    QVERIFY(QDir(fixture_->root()).mkdir("d"));
    // 9:05 UTC. With TZ set to UTC, this shows as "9:05 AM" in the answer.
    const QDateTime modified(QDate(2023, 11, 20), QTime(9, 5), Qt::UTC);
    QFile report(fixture_->root() + "/d/report.docx");
    QVERIFY(report.open(QIODevice::WriteOnly));
    QCOMPARE(report.write("12345"), qint64(5));
    // Flushing before setting the time keeps buffered data from being written later, at close,
    // which would change the modification time again.
    QVERIFY(report.flush());
    QVERIFY(report.setFileTime(modified, QFileDevice::FileModificationTime));
    report.close();
    QVERIFY(fixture_->writeFile("d/report (1).docx"));

    const FSFixture::Result result =
        fixture_->get("/tqFileServices/tqfile/fileinfo/T/d/report.docx|new.docx");
    // report.docx and "report (1).docx" both exist, so the first free name is "report (2).docx".
    // The expected answer puts this full path in both "name" and "newname".
    const QString free = fixture_->root() + "/d/report (2).docx";
    // Keys appear in alphabetical order. The missing new.docx gets an object with only "exists"
    // set to false.
    const QString expected = "{\n"
                             "    \"files\": [\n"
                             "        {\n"
                             "            \"exists\": true,\n"
                             "            \"mdate\": \"11/20/23 9:05 AM\",\n"
                             "            \"name\": \"" +
                             free +
                             "\",\n"
                             "            \"newname\": \"" +
                             free +
                             "\",\n"
                             "            \"size\": 5\n"
                             "        },\n"
                             "        {\n"
                             "            \"exists\": false\n"
                             "        }\n"
                             "    ]\n"
                             "}\n";
    QCOMPARE(QString::fromUtf8(result.body()), expected);
}

void tst_FSFileOperations::fileInfoListsTheDirectoryForAnEmptyName()
{
    QVERIFY(QDir(fixture_->root()).mkdir("d"));
    QVERIFY(fixture_->writeFile("d/a.txt"));
    // The request names are "a.txt", "", "b.txt" and "".
    const QJsonArray files =
        QJsonDocument::fromJson(
            fixture_->get("/tqFileServices/tqfile/fileinfo/T/d/a.txt||b.txt|").body())
            .object()
            .value("files")
            .toArray();
    // Request order is kept; the empty names ask about the folder d itself.
    QCOMPARE(files.size(), 4);
    // a.txt exists, so the suggested new name is the first free numbered one, "a (1).txt".
    QCOMPARE(files.at(0).toObject().value("newname").toString(), fixture_->root() + "/d/a (1).txt");
    QCOMPARE(files.at(1).toObject().value("exists"), QJsonValue(true));
    QCOMPARE(files.at(2).toObject(), (QJsonObject{{"exists", false}}));
    QCOMPARE(files.at(3).toObject().value("exists"), QJsonValue(true));
}

void tst_FSFileOperations::viewLocal()
{
    QVERIFY(QDir(fixture_->root()).mkdir("d"));
    QVERIFY(fixture_->writeFile("d/a b.txt"));
    QVERIFY(fixture_->writeFile("d/c.txt"));

    const FSFixture::Result result =
        fixture_->get("/tqFileServices/tqfile/view/T/d/c.txt|missing.txt|a%20b.txt");
    // Answer records come in name order, while files are opened in request order (c.txt before "a
    // b.txt"). The missing name is answered false and not opened.
    QCOMPARE(result.body(), results({{"a b.txt", true}, {"c.txt", true}, {"missing.txt", false}}));
    QCOMPARE(opened_, (QList<QUrl>{QUrl::fromLocalFile(fixture_->root() + "/d/c.txt"),
                                   QUrl::fromLocalFile(fixture_->root() + "/d/a b.txt")}));
}

void tst_FSFileOperations::viewOpensEachFileOnceAndOnlyAFew()
{
    QStringList names;
    // Three times the limit, named f00, f01 and so on, so every name exists and only the limit can
    // stop an open.
    for (int i = 0; i < 3 * FSFileViewLocalHandler::MaxNames; ++i) {
        names << QString("f%1.txt").arg(i, 2, 10, QChar('0'));
        QVERIFY(fixture_->writeFile(names.last()));
    }
    // The same name three times opens it once.
    FSFixture::Result result =
        fixture_->get("/tqFileServices/tqfile/view/T/f00.txt|f00.txt|f01.txt|f00.txt");
    // Repeated names give one record and one open each.
    QCOMPARE(result.body(), results({{"f00.txt", true}, {"f01.txt", true}}));
    QCOMPARE(opened_.size(), 2);

    // Beyond the limit, names are answered false and nothing more opens.
    opened_.clear();
    result = fixture_->get("/tqFileServices/tqfile/view/T/" + names.join('|'));
    QCOMPARE(opened_.size(), FSFileViewLocalHandler::MaxNames);
    const QJsonArray answers = QJsonDocument::fromJson(result.body()).array();
    // Every distinct name gets a record, but only MaxNames of them are true. Checking both opened_
    // and the answer shows that the two agree.
    QCOMPARE(answers.size(), names.size());
    int opened = 0;
    for (const QJsonValue &answer : answers)
        opened += answer.toObject().value("success").toBool() ? 1 : 0;
    QCOMPARE(opened, FSFileViewLocalHandler::MaxNames);
}

void tst_FSFileOperations::viewNeverRunsAProgram_data()
{
    // executable sets the owner's execute bit on the file; opened is the expected answer and
    // whether the opener is called.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("opened");

    QTest::newRow("plain text") << "notes.txt" << QByteArray("hello") << false << true;
    QTest::newRow("executable bit") << "tool"
                                    << QByteArray("\x01\x02"
                                                  "data")
                                    << true << false;
    QTest::newRow("executable text") << "job.txt" << QByteArray("rm -rf x\n") << true << false;
    // Rows marked executable and still opened show that the bit alone does not refuse a document
    // or a picture.
    QTest::newRow("document on a drive that marks all files executable")
        << "report.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") << true << true;
    QTest::newRow("picture marked executable")
        << "photo.png" << QByteArray("\x89PNG\r\n\x1a\n") << true << true;
    // Launchers, scripts and programs are refused even without the execute bit.
    QTest::newRow("launcher") << "app.desktop"
                              << QByteArray("[Desktop Entry]\nType=Application\nExec=true\n")
                              << false << false;
    QTest::newRow("launcher renamed")
        << "readme.txt.desktop" << QByteArray("[Desktop Entry]\nExec=true\n") << false << false;
    QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\ntrue\n") << false << false;
    QTest::newRow("program") << "setup.exe" << QByteArray("MZ\x90\x00") << false << false;
    QTest::newRow("elf") << "a.out"
                         << QByteArray("\x7f"
                                       "ELF\x02\x01\x01")
                         << false << false;
}

void tst_FSFileOperations::viewNeverRunsAProgram()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(bool, opened);

    QVERIFY(fixture_->writeFile(name, content));
    if (executable) {
        QFile file(fixture_->root() + "/" + name);
        // The execute bit is added on top of the current permissions, so the owner's read and
        // write stay.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }
    const FSFixture::Result result = fixture_->get(
        "/tqFileServices/tqfile/view/T/" + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    QCOMPARE(result.body(), results({{name, opened}}));
    // A refused file must never reach the opener, and an opened one reaches it exactly once.
    QCOMPARE(opened_.size(), opened ? 1 : 0);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_FSFileOperations)
#include "tst_fsfileoperations.moc"
