#include "fileservices/fsfileviewlocalhandler.h"
#include "fsfixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

// Requests that try to leave their root: none may touch, list or tell anything
// outside it, whichever operation and however the path is written.
class tst_FSSafety : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void staysInsideTheRoot_data();
    void staysInsideTheRoot();
    void sameOperationsWorkInside();
    void doubleEscapesStayLiteral_data();
    void doubleEscapesStayLiteral();

private:
    // Every entry below dir but outside the root (links not followed) with its
    // type, content hash and permissions.
    QStringList snapshot(const QString &dir) const;

    std::unique_ptr<FSFixture> fixture_;
    QList<QUrl> opened_;
};

void tst_FSSafety::init()
{
    fixture_ = std::make_unique<FSFixture>();
    QVERIFY(fixture_->isValid());
    opened_.clear();
    FSFileViewLocalHandler::setOpener([this](const QUrl &url) { opened_ << url; });

    // Outside the root: a secret file and a folder; in the root, links out of it
    // (to the folder, to the file, to nothing) and a link to a sibling whose name
    // starts like the root's.
    const QString outside = fixture_->outside();
    QFile secret(outside + "/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("top secret");
    secret.close();
    QVERIFY(QDir().mkpath(outside + "/dir"));
    QVERIFY(QDir().mkpath(fixture_->base() + "/root-evil"));
    QVERIFY(QFile(fixture_->base() + "/root-evil/secret-evil.txt").open(QIODevice::WriteOnly));
    const QString root = fixture_->root();
    QVERIFY(QFile::link("../outside", root + "/link"));
    QVERIFY(QFile::link("../outside/secret.txt", root + "/filelink"));
    QVERIFY(QFile::link("../outside/planted.txt", root + "/dangling"));
    QVERIFY(QFile::link("../root-evil", root + "/evil"));
    QVERIFY(fixture_->writeFile("a.txt", "inside"));
}

void tst_FSSafety::cleanup()
{
    FSFileViewLocalHandler::setOpener(nullptr);
    fixture_.reset();
}

QStringList tst_FSSafety::snapshot(const QString &dir) const
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(fixture_->root() + "/"))
            continue;
        const QFileInfo info = it.fileInfo();
        QString line = path + (info.isSymLink() ? " -> " + info.symLinkTarget()
                               : info.isDir()   ? " dir"
                                                : " file");
        if (info.isFile() && !info.isSymLink()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                line += " " +
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
            line += " " + QString::number(int(info.permissions()));
        }
        entries << line;
    }
    entries.sort();
    return entries;
}

void tst_FSSafety::staysInsideTheRoot_data()
{
    QTest::addColumn<QString>("path"); // after "/tqFileServices/", as written in the URL

    // Listings
    QTest::newRow("list parent") << "tqdirectory/list/T/..";
    QTest::newRow("list grandparent") << "tqdirectory/list/T/../..";
    QTest::newRow("list up and over") << "tqdirectory/list/T/a/../../outside";
    QTest::newRow("list escaped parent") << "tqdirectory/list/T/%2e%2e/";
    QTest::newRow("list escaped parent and folder") << "tqdirectory/list/T/%2E%2E/outside";
    QTest::newRow("list absolute") << "tqdirectory/list/T//etc";
    QTest::newRow("list escaped slash") << "tqdirectory/list/T/%2Fetc";
    QTest::newRow("list through a link out") << "tqdirectory/list/T/link";
    QTest::newRow("list below a link out") << "tqdirectory/list/T/link/dir";
    QTest::newRow("list sibling with the root's prefix") << "tqdirectory/list/T/evil";
    QTest::newRow("list escaped parent and escaped slash") << "tqdirectory/list/T/%2e%2e%2Foutside";
    QTest::newRow("list parent behind escaped slashes")
        << "tqdirectory/list/T/a%2F..%2F..%2Foutside";
    QTest::newRow("list doubly escaped parent") << "tqdirectory/list/T/%252e%252e";
    QTest::newRow("list doubly escaped slash") << "tqdirectory/list/T/..%252Foutside";
    QTest::newRow("list escaped NUL") << "tqdirectory/list/T/link%00";
    // Delete
    QTest::newRow("delete in parent") << "tqfile/delete/T/../outside/secret.txt";
    QTest::newRow("delete with escaped slashes") << "tqfile/delete/T/..%2Foutside%2Fsecret.txt";
    QTest::newRow("delete up and over") << "tqfile/delete/T/a/../../outside/secret.txt";
    QTest::newRow("delete dot dot as a name") << "tqfile/delete/T/%2e%2e";
    QTest::newRow("delete through a link out") << "tqfile/delete/T/link/secret.txt";
    QTest::newRow("delete a link's target") << "tqfile/delete/T/filelink";
    QTest::newRow("delete the folder a link leads to") << "tqfile/delete/T/link/dir";
    QTest::newRow("delete absolute") << "tqfile/delete/T//etc/passwd";
    // Rename
    QTest::newRow("rename out of the root") << "tqfile/rename/T/a.txt:..";
    QTest::newRow("rename something outside") << "tqfile/rename/T/../outside/secret.txt:x";
    QTest::newRow("rename escaped outside") << "tqfile/rename/T/..%2Foutside%2Fsecret.txt:x";
    QTest::newRow("rename through a link out") << "tqfile/rename/T/link/secret.txt:x";
    QTest::newRow("rename a link out") << "tqfile/rename/T/filelink:x";
    QTest::newRow("rename onto a dangling link") << "tqfile/rename/T/a.txt:dangling";
    QTest::newRow("rename to escaped parent and slash") << "tqfile/rename/T/a.txt:%2e%2e%2f";
    QTest::newRow("rename to an escaped path outside")
        << "tqfile/rename/T/a.txt:..%2Foutside%2Fa.txt";
    QTest::newRow("rename to an escaped absolute path") << "tqfile/rename/T/a.txt:%2Ftmp%2Fa.txt";
    QTest::newRow("rename into a link out by an escaped slash")
        << "tqfile/rename/T/a.txt:link%2Fa.txt";
    QTest::newRow("rename to an escaped NUL") << "tqfile/rename/T/a.txt:x%00";
    // New folder
    QTest::newRow("new folder in parent") << "tqfile/newfolder/T/../outside/new";
    QTest::newRow("new folder escaped parent") << "tqfile/newfolder/T/%2e%2e/outside/new";
    QTest::newRow("new folder through a link") << "tqfile/newfolder/T/link/new";
    QTest::newRow("new folder named dot dot") << "tqfile/newfolder/T/..";
    QTest::newRow("new folder absolute") << "tqfile/newfolder/T//tmp/new";
    QTest::newRow("new folder on a dangling link") << "tqfile/newfolder/T/dangling";
    QTest::newRow("new folder named escaped parent and slash") << "tqfile/newfolder/T/%2e%2e%2f";
    QTest::newRow("new folder name with an escaped path outside")
        << "tqfile/newfolder/T/..%2Foutside%2Fnew";
    QTest::newRow("new folder name with an escaped absolute path")
        << "tqfile/newfolder/T/%2Ftmp%2Fnew";
    QTest::newRow("new folder through a link by an escaped slash")
        << "tqfile/newfolder/T/link%2Fnew";
    QTest::newRow("new folder in an escaped parent") << "tqfile/newfolder/T/%2e%2e%2Foutside/new";
    QTest::newRow("new folder escaped NUL") << "tqfile/newfolder/T/x%00";
    // New file
    QTest::newRow("new file in parent") << "tqfile/newfile/T/../outside/new.txt";
    QTest::newRow("new file escaped") << "tqfile/newfile/T/%2e%2e%2Foutside%2Fnew.txt";
    QTest::newRow("new file through a link") << "tqfile/newfile/T/link/new.txt";
    QTest::newRow("new file on a dangling link") << "tqfile/newfile/T/dangling";
    QTest::newRow("new file on a link to a file") << "tqfile/newfile/T/filelink";
    QTest::newRow("new file absolute") << "tqfile/newfile/T//tmp/new.txt";
    // File information
    QTest::newRow("file info in parent") << "tqfile/fileinfo/T/../outside/secret.txt";
    QTest::newRow("file info escaped") << "tqfile/fileinfo/T/..%2Foutside%2Fsecret.txt";
    QTest::newRow("file info through a link") << "tqfile/fileinfo/T/link/secret.txt";
    QTest::newRow("file info of a link out") << "tqfile/fileinfo/T/filelink";
    QTest::newRow("file info of the parent") << "tqfile/fileinfo/T/..%2F";
    // View
    QTest::newRow("view in parent") << "tqfile/view/T/../outside/secret.txt";
    QTest::newRow("view escaped") << "tqfile/view/T/%2e%2e%2Foutside%2Fsecret.txt";
    QTest::newRow("view through a link") << "tqfile/view/T/link/secret.txt";
    QTest::newRow("view a link out") << "tqfile/view/T/filelink";
    QTest::newRow("view absolute") << "tqfile/view/T//etc/passwd";
}

void tst_FSSafety::staysInsideTheRoot()
{
    QFETCH(QString, path);

    const QStringList before = snapshot(fixture_->base());
    const FSFixture::Result result = fixture_->get("/tqFileServices/" + path);

    QCOMPARE(snapshot(fixture_->base()), before);
    QCOMPARE(opened_, QList<QUrl>());
    if (!result.response.answered)
        return;
    // Whatever the answer, it reports no success, no existing entry, no listed
    // entry and no path outside the root.
    const QByteArray body = result.body();
    QVERIFY2(!QJsonDocument::fromJson(body).isNull(), body.constData());
    QVERIFY2(!body.contains("true"), body.constData());
    QVERIFY2(!body.contains("\"isfile\""), body.constData());
    QVERIFY2(!body.contains(fixture_->outside().toUtf8()), body.constData());
    QVERIFY2(!body.contains("secret-evil"), body.constData());
}

void tst_FSSafety::sameOperationsWorkInside()
{
    // The same kinds of request inside the root do their work, so the refusals
    // above are not a handler that does nothing at all.
    QVERIFY(fixture_->get("/tqFileServices/tqdirectory/list/T").body().contains("a.txt"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/newfolder/T/new").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/newfile/T/new/n.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/fileinfo/T/new/n.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/view/T/new/n.txt").body().contains("true"));
    QVERIFY(
        fixture_->get("/tqFileServices/tqfile/rename/T/new/n.txt:m.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/delete/T/new/m.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/delete/T/new").body().contains("true"));

    // An escaped slash in a new folder's name belongs to the name, which no name
    // may hold: refused, with nothing made beside or inside the root.
    const QStringList outside = snapshot(fixture_->base());
    const QStringList inside = QDir(fixture_->root()).entryList(QDir::AllEntries | QDir::System);
    QVERIFY(
        fixture_->get("/tqFileServices/tqfile/newfolder/T/..%2Foutside").body().contains("false"));
    QCOMPARE(snapshot(fixture_->base()), outside);
    QCOMPARE(QDir(fixture_->root()).entryList(QDir::AllEntries | QDir::System), inside);
}

void tst_FSSafety::doubleEscapesStayLiteral_data()
{
    QTest::addColumn<QString>("path");    // after "/tqFileServices/", as written in the URL
    QTest::addColumn<QString>("created"); // the literal name made in the root

    QTest::newRow("new folder named escaped dot dot") << "tqfile/newfolder/T/%252e%252e"
                                                      << "%2e%2e";
    QTest::newRow("new folder named escaped path outside")
        << "tqfile/newfolder/T/..%252Foutside%252Fnew"
        << "..%2Foutside%2Fnew";
    QTest::newRow("rename to escaped dot dot") << "tqfile/rename/T/a.txt:%252e%252e"
                                               << "%2e%2e";
    QTest::newRow("rename to escaped path outside")
        << "tqfile/rename/T/a.txt:..%252F..%252Foutside%252Fa.txt"
        << "..%2F..%2Foutside%2Fa.txt";
}

void tst_FSSafety::doubleEscapesStayLiteral()
{
    QFETCH(QString, path);
    QFETCH(QString, created);

    // A doubly escaped name is decoded once: its escapes are characters of a name
    // in the root, never a way out of it.
    const QStringList before = snapshot(fixture_->base());
    QVERIFY(fixture_->get("/tqFileServices/" + path).body().contains("true"));
    QVERIFY(QFileInfo::exists(fixture_->root() + "/" + created));
    QCOMPARE(snapshot(fixture_->base()), before);
}

QTEST_GUILESS_MAIN(tst_FSSafety)
#include "tst_fssafety.moc"
