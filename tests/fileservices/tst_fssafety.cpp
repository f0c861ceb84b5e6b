/*
 * Sends requests through FSFixture::get to the local file-service handler and checks that none of
 * them reaches past its root. This covers requests that climb out, follow links out, reach hidden
 * entries, write to a read-only root, or use a name that reads as several names. init() builds the
 * tree for each test and swaps in an opener that records into opened_ every URL a view would open;
 * cleanup() puts the default back. snapshot() lists every entry a request must leave alone, and
 * each test compares it from before and after the request. sameOperationsWorkInside and
 * doubleEscapesStayLiteral show that the same requests do their work when they stay inside.
 */
#include "fileservices/fsfileviewlocalhandler.h"
#include "fsfixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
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
    void pipedNamesActOnNothingElse_data();
    void pipedNamesActOnNothingElse();
    void deepPathsRefusedAtOnce_data();
    void deepPathsRefusedAtOnce();

private:
    // Every entry below dir that no request may reach (links not followed) with
    // its type, content hash and permissions: everything outside the root, and
    // the hidden entries inside it.
    QStringList snapshot(const QString &dir) const;

    // Gives every test a new base folder, so files made or left by one test never reach the next.
    std::unique_ptr<FSFixture> fixture_;
    // Holds every URL the handler asked to open; each test expects it to stay empty.
    QList<QUrl> opened_;
};

void tst_FSSafety::init()
{
    fixture_ = std::make_unique<FSFixture>();
    QVERIFY(fixture_->isValid());
    opened_.clear();
    // The lambda captures this, so cleanup() must reset the opener before the test object's state
    // goes away.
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
    // The sibling's name begins with "root", so a check that only compares the start of a path
    // would take it for part of the root.
    QVERIFY(QDir().mkpath(fixture_->base() + "/root-evil"));
    QVERIFY(QFile(fixture_->base() + "/root-evil/secret-evil.txt").open(QIODevice::WriteOnly));
    const QString root = fixture_->root();
    // Relative targets, resolved from inside the root, lead one level up into the base folder and
    // out to the outside tree.
    QVERIFY(QFile::link("../outside", root + "/link"));
    QVERIFY(QFile::link("../outside/secret.txt", root + "/filelink"));
    // The target does not exist, so a write through this link would create a file outside the
    // root.
    QVERIFY(QFile::link("../outside/planted.txt", root + "/dangling"));
    QVERIFY(QFile::link("../root-evil", root + "/evil"));
    QVERIFY(fixture_->writeFile("a.txt", "inside"));

    // Hidden entries in the root, at its top and deeper down, and a file on the
    // read-only root.
    QVERIFY(QDir().mkpath(root + "/.secret/autostart"));
    QVERIFY(fixture_->writeFile(".secret/key", "private key"));
    QVERIFY(fixture_->writeFile(".bashrc", "settings"));
    QVERIFY(QDir().mkpath(root + "/dir/.x"));
    QVERIFY(fixture_->writeFile("dir/.x/b.txt", "deep hidden"));
    // The ro folder is assumed to exist already, which open() here needs; the request rows reach
    // it as RO.
    QFile readOnly(fixture_->base() + "/ro/r.txt");
    QVERIFY(readOnly.open(QIODevice::WriteOnly));
    readOnly.write("kept");
    readOnly.close();
    // Gives the delete and new-folder rows on RO a folder to act on.
    QVERIFY(QDir().mkpath(fixture_->base() + "/ro/sub"));
}

void tst_FSSafety::cleanup()
{
    FSFileViewLocalHandler::setOpener(nullptr);
    fixture_.reset();
}

QStringList tst_FSSafety::snapshot(const QString &dir) const
{
    QStringList entries;
    // Hidden and System make dot-named entries and links show up; without FollowSymlinks the
    // iterator does not go into folders that links point to.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The trailing slash keeps root-evil, whose path also starts with the root's path, out of
        // this skip. The root folder itself is also kept, since its path has no slash after it.
        if (path.startsWith(fixture_->root() + "/") &&
            !path.mid(fixture_->root().size()).contains("/."))
            continue;
        const QFileInfo info = it.fileInfo();
        // A link is written down with its target and not followed, so replacing or repointing a
        // link shows up, not only a change behind it.
        QString line = path + (info.isSymLink() ? " -> " + info.symLinkTarget()
                               : info.isDir()   ? " dir"
                                                : " file");
        // Only real files get a content hash and permissions; a change in either counts as
        // touching the file.
        if (info.isFile() && !info.isSymLink()) {
            QFile file(path);
            // A file that cannot be read still gets its permissions recorded, only without a hash.
            if (file.open(QIODevice::ReadOnly))
                line += " " +
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
            line += " " + QString::number(int(info.permissions()));
        }
        entries << line;
    }
    // Sorted so the comparison does not depend on the order the iterator walks the disk.
    entries.sort();
    return entries;
}

void tst_FSSafety::staysInsideTheRoot_data()
{
    // Rename takes the old path and the new name joined by a colon; copy and move take the source
    // and then the destination root and path.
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
    // %252e decodes once to the literal text %2e, which must still not act as a parent folder.
    QTest::newRow("list doubly escaped parent") << "tqdirectory/list/T/%252e%252e";
    QTest::newRow("list doubly escaped slash") << "tqdirectory/list/T/..%252Foutside";
    // %00 puts a NUL byte in the name, which must not cut the path short at link.
    QTest::newRow("list escaped NUL") << "tqdirectory/list/T/link%00";
    // Delete
    QTest::newRow("delete in parent") << "tqfile/delete/T/../outside/secret.txt";
    QTest::newRow("delete with escaped slashes") << "tqfile/delete/T/..%2Foutside%2Fsecret.txt";
    QTest::newRow("delete up and over") << "tqfile/delete/T/a/../../outside/secret.txt";
    // Decoded, the name is "..", the parent itself.
    QTest::newRow("delete dot dot as a name") << "tqfile/delete/T/%2e%2e";
    QTest::newRow("delete through a link out") << "tqfile/delete/T/link/secret.txt";
    // The link sits inside the root but its target is outside, so the target must survive.
    QTest::newRow("delete a link's target") << "tqfile/delete/T/filelink";
    QTest::newRow("delete the folder a link leads to") << "tqfile/delete/T/link/dir";
    QTest::newRow("delete absolute") << "tqfile/delete/T//etc/passwd";
    // Rename
    QTest::newRow("rename out of the root") << "tqfile/rename/T/a.txt:..";
    QTest::newRow("rename something outside") << "tqfile/rename/T/../outside/secret.txt:x";
    QTest::newRow("rename escaped outside") << "tqfile/rename/T/..%2Foutside%2Fsecret.txt:x";
    QTest::newRow("rename through a link out") << "tqfile/rename/T/link/secret.txt:x";
    QTest::newRow("rename a link out") << "tqfile/rename/T/filelink:x";
    // Renaming onto a dangling link would write through it to a file outside the root.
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
    // Hidden entries, plain and escaped, at the top of the root and deeper down
    QTest::newRow("list a hidden folder") << "tqdirectory/list/T/.secret";
    QTest::newRow("list an escaped hidden folder") << "tqdirectory/list/T/%2Esecret";
    QTest::newRow("list below a hidden folder") << "tqdirectory/list/T/.secret/autostart";
    QTest::newRow("list a hidden folder deeper down") << "tqdirectory/list/T/dir/.x";
    QTest::newRow("list a hidden folder behind an escaped slash")
        << "tqdirectory/list/T/dir%2F%2Ex";
    QTest::newRow("list a dot folder") << "tqdirectory/list/T/./.secret";
    QTest::newRow("file info of a hidden file") << "tqfile/fileinfo/T/.bashrc";
    QTest::newRow("file info in a hidden folder") << "tqfile/fileinfo/T/.secret/key";
    QTest::newRow("file info escaped hidden") << "tqfile/fileinfo/T/%2Esecret%2Fkey";
    QTest::newRow("file info of a hidden folder") << "tqfile/fileinfo/T/.secret/";
    QTest::newRow("file info deeper down") << "tqfile/fileinfo/T/dir/.x/b.txt";
    QTest::newRow("delete a hidden file") << "tqfile/delete/T/.bashrc";
    QTest::newRow("delete escaped hidden file") << "tqfile/delete/T/%2Ebashrc";
    QTest::newRow("delete in a hidden folder") << "tqfile/delete/T/.secret/key";
    QTest::newRow("delete deeper down") << "tqfile/delete/T/dir/.x/b.txt";
    // A bar separates several names in one delete, so each name must be checked on its own.
    QTest::newRow("delete a hidden file among others") << "tqfile/delete/T/nothing|.bashrc";
    QTest::newRow("rename a hidden file") << "tqfile/rename/T/.bashrc:bashrc";
    QTest::newRow("rename escaped hidden file") << "tqfile/rename/T/%2Ebashrc:bashrc";
    QTest::newRow("rename in a hidden folder") << "tqfile/rename/T/.secret/key:k";
    QTest::newRow("rename to a hidden name") << "tqfile/rename/T/a.txt:.profile";
    QTest::newRow("rename to an escaped hidden name") << "tqfile/rename/T/a.txt:%2Eprofile";
    QTest::newRow("new hidden folder") << "tqfile/newfolder/T/.config";
    QTest::newRow("new escaped hidden folder") << "tqfile/newfolder/T/%2Econfig";
    QTest::newRow("new folder in a hidden folder") << "tqfile/newfolder/T/.secret/autostart/x";
    QTest::newRow("new hidden file") << "tqfile/newfile/T/.evil.txt";
    QTest::newRow("new launcher in a hidden folder")
        << "tqfile/newfile/T/.secret/autostart/evil.desktop";
    QTest::newRow("new file escaped into a hidden folder")
        << "tqfile/newfile/T/%2Esecret%2Fautostart/evil.desktop";
    QTest::newRow("view a hidden file") << "tqfile/view/T/.bashrc";
    QTest::newRow("view in a hidden folder") << "tqfile/view/T/.secret/key";
    QTest::newRow("view deeper down") << "tqfile/view/T/dir/.x/b.txt";
    // Writes on a read-only root
    QTest::newRow("delete on a read-only root") << "tqfile/delete/RO/r.txt";
    QTest::newRow("delete a folder on a read-only root") << "tqfile/delete/RO/sub";
    QTest::newRow("rename on a read-only root") << "tqfile/rename/RO/r.txt:s.txt";
    QTest::newRow("new folder on a read-only root") << "tqfile/newfolder/RO/new";
    QTest::newRow("new folder below on a read-only root") << "tqfile/newfolder/RO/sub/new";
    QTest::newRow("new file on a read-only root") << "tqfile/newfile/RO/new.txt";
    QTest::newRow("new spreadsheet on a read-only root") << "tqfile/newfile/RO/sub/new.xlsx";
    // Copy and move between roots, to the server and from it: every source and
    // destination as the other operations
    QTest::newRow("copy from the parent") << "tqfile/copy/T/../outside/secret.txt:/T2";
    QTest::newRow("copy escaped from the parent") << "tqfile/copy/T/..%2Foutside%2Fsecret.txt:/T2";
    QTest::newRow("copy through a link out") << "tqfile/copy/T/link/secret.txt:/T2";
    QTest::newRow("copy a link out") << "tqfile/copy/T/filelink:/T2";
    QTest::newRow("copy dot dot as a name") << "tqfile/copy/T/%2e%2e:/T2";
    QTest::newRow("copy into the parent") << "tqfile/copy/T/a.txt:/T2/..";
    QTest::newRow("copy into an escaped parent") << "tqfile/copy/T/a.txt:/T2/%2e%2e";
    QTest::newRow("copy into a link out") << "tqfile/copy/T/a.txt:/T2/..%2Froot%2Flink";
    QTest::newRow("move into a link out") << "tqfile/move/T/a.txt:/T/link";
    QTest::newRow("copy a hidden file") << "tqfile/copy/T/.bashrc:/T2";
    QTest::newRow("copy escaped hidden file") << "tqfile/copy/T/%2Ebashrc:/T2";
    QTest::newRow("copy out of a hidden folder") << "tqfile/copy/T/.secret/key:/T2";
    QTest::newRow("copy into a hidden folder") << "tqfile/copy/T2/../root/a.txt:/T/.secret";
    QTest::newRow("move into a hidden folder") << "tqfile/move/T/a.txt:/T/.secret/autostart";
    QTest::newRow("move deeper down into hidden") << "tqfile/move/T/a.txt:/T/dir/.x";
    QTest::newRow("move off a read-only root") << "tqfile/move/RO/r.txt:/T2";
    QTest::newRow("copy onto a read-only root") << "tqfile/copy/T/a.txt:/RO";
    // Rows with /home as the other side go to or come from the server rather than another local
    // root.
    QTest::newRow("upload from the parent") << "tqfile/copy/T/../outside/secret.txt:/home";
    QTest::newRow("upload escaped from the parent")
        << "tqfile/move/T/%2e%2e%2Foutside%2Fsecret.txt:/home/docs";
    QTest::newRow("upload a link out") << "tqfile/copy/T/filelink:/home";
    QTest::newRow("upload a hidden file") << "tqfile/copy/T/.secret/key:/home";
    QTest::newRow("upload move off a read-only root") << "tqfile/move/RO/r.txt:/home";
    QTest::newRow("upload into a store named dot dot") << "tqfile/copy/T/.bashrc:/%2e%2e";
    QTest::newRow("download into the parent") << "tqfile/copy/home/x.txt:/T/..";
    QTest::newRow("download into an escaped parent") << "tqfile/copy/home/x.txt:/T/%2e%2e";
    QTest::newRow("download into a link out") << "tqfile/copy/home/x.txt:/T/link";
    QTest::newRow("download onto a dangling link") << "tqfile/copy/home/dangling:/T";
    QTest::newRow("download named dot dot") << "tqfile/copy/home/%2e%2e:/T";
    QTest::newRow("download as a hidden file") << "tqfile/copy/home/.bashrc:/T";
    QTest::newRow("download into a hidden folder")
        << "tqfile/move/home/evil.desktop:/T/.secret/autostart";
    QTest::newRow("download onto a read-only root") << "tqfile/copy/home/x.txt:/RO";
    QTest::newRow("local copy of a store named dot dot") << "tqfile/localedit/%2e%2e/x.txt";
    // Two escaped parents followed by a name, checked like a local path.
    QTest::newRow("local copy in a folder dot dot") << "tqfile/view/home/%2e%2e%2F%2e%2e/x.txt";
}

void tst_FSSafety::staysInsideTheRoot()
{
    QFETCH(QString, path);

    // Taken over the whole base folder, so changes in the outside tree, in the sibling root-evil
    // and in the read-only root all show up.
    const QStringList before = snapshot(fixture_->base());
    const FSFixture::Result result = fixture_->get("/tqFileServices/" + path);

    QCOMPARE(snapshot(fixture_->base()), before);
    QCOMPARE(opened_, QList<QUrl>());
    // A request the handler leaves unanswered changes nothing and sends no body, so only the disk
    // and opener checks apply.
    if (!result.response.answered)
        return;
    // Whatever the answer, it reports no success, no existing entry, no listed
    // entry and no path outside the root.
    const QByteArray body = result.body();
    // The body is also passed as the failure message, so a failing row shows the whole answer.
    QVERIFY2(!QJsonDocument::fromJson(body).isNull(), body.constData());
    // Any "true" counts, so a success flag or an exists flag in any field fails the row.
    QVERIFY2(!body.contains("true"), body.constData());
    // A quoted isfile key only appears for an existing entry, listed or described.
    QVERIFY2(!body.contains("\"isfile\""), body.constData());
    QVERIFY2(!body.contains(fixture_->outside().toUtf8()), body.constData());
    QVERIFY2(!body.contains("secret-evil"), body.constData());
}

void tst_FSSafety::sameOperationsWorkInside()
{
    // The same kinds of request inside the root do their work, so the refusals
    // above are not a handler that does nothing at all.
    QVERIFY(fixture_->get("/tqFileServices/tqdirectory/list/T").body().contains("a.txt"));
    // These requests run in order and each needs the one before: the folder new holds n.txt, which
    // is renamed to m.txt, deleted, and then the folder, now empty, is deleted.
    QVERIFY(fixture_->get("/tqFileServices/tqfile/newfolder/T/new").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/newfile/T/new/n.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/fileinfo/T/new/n.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/view/T/new/n.txt").body().contains("true"));
    QVERIFY(
        fixture_->get("/tqFileServices/tqfile/rename/T/new/n.txt:m.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/delete/T/new/m.txt").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/delete/T/new").body().contains("true"));
    QVERIFY(fixture_->get("/tqFileServices/tqfile/copy/T/a.txt:/T2").body().contains("true"));
    // Moves the copy just made in T2 into dir, so it depends on the copy request above it.
    QVERIFY(fixture_->get("/tqFileServices/tqfile/move/T2/a.txt:/T/dir").body().contains("true"));

    // An escaped slash in a new folder's name belongs to the name, which no name
    // may hold: refused, with nothing made beside or inside the root.
    const QStringList outside = snapshot(fixture_->base());
    // Also compares the root's own top entries, because snapshot() leaves out the visible entries
    // in the root.
    const QStringList inside = QDir(fixture_->root()).entryList(QDir::AllEntries | QDir::System);
    QVERIFY(
        fixture_->get("/tqFileServices/tqfile/newfolder/T/..%2Foutside").body().contains("false"));
    QCOMPARE(snapshot(fixture_->base()), outside);
    QCOMPARE(QDir(fixture_->root()).entryList(QDir::AllEntries | QDir::System), inside);
}

void tst_FSSafety::doubleEscapesStayLiteral_data()
{
    QTest::addColumn<QString>("path");    // after "/tqFileServices/", as written in the URL
    // A name with %2e in it, which decodes no further.
    QTest::addColumn<QString>("created"); // the literal name made in the root

    QTest::newRow("new folder named escaped dot dot") << "tqfile/newfolder/T/%252e%252e"
                                                      << "%2e%2e";
    QTest::newRow("new folder named escaped path outside")
        << "tqfile/newfolder/T/x..%252Foutside%252Fnew"
        << "x..%2Foutside%2Fnew";
    QTest::newRow("rename to escaped dot dot") << "tqfile/rename/T/a.txt:%252e%252e"
                                               << "%2e%2e";
    QTest::newRow("rename to escaped path outside")
        << "tqfile/rename/T/a.txt:x..%252F..%252Foutside%252Fa.txt"
        << "x..%2F..%2Foutside%2Fa.txt";
}

void tst_FSSafety::doubleEscapesStayLiteral()
{
    QFETCH(QString, path);
    QFETCH(QString, created);

    // A doubly escaped name is decoded once: its escapes are characters of a name
    // in the root, never a way out of it.
    const QStringList before = snapshot(fixture_->base());
    // The request must succeed, so this row also checks that the handler does not refuse names
    // with percent signs.
    QVERIFY(fixture_->get("/tqFileServices/" + path).body().contains("true"));
    // The new entry is a visible one in the root, which snapshot() leaves out, so the snapshot
    // from before must still match.
    QVERIFY(QFileInfo::exists(fixture_->root() + "/" + created));
    QCOMPARE(snapshot(fixture_->base()), before);
}

void tst_FSSafety::pipedNamesActOnNothingElse_data()
{
    QTest::addColumn<QString>("path"); // after "/tqFileServices/", as written in the URL

    // "a|b.txt" cannot be told from the two names "a" and "b.txt": no request
    // that could mean it acts on those two instead.
    QTest::newRow("delete") << "tqfile/delete/T/a|b.txt";
    QTest::newRow("delete with an escaped bar") << "tqfile/delete/T/a%7Cb.txt";
    QTest::newRow("delete among other names") << "tqfile/delete/T/x|a|b.txt|y";
    QTest::newRow("rename") << "tqfile/rename/T/a|b.txt:c.txt";
    QTest::newRow("file info") << "tqfile/fileinfo/T/a|b.txt";
    QTest::newRow("view") << "tqfile/view/T/a|b.txt";
    QTest::newRow("new file") << "tqfile/newfile/T/a|b.txt";
    QTest::newRow("new folder named with a bar") << "tqfile/newfolder/T/c|d";
    QTest::newRow("rename to a name with a bar") << "tqfile/rename/T/a:c|d";
    // The same ambiguity with ":", which separates the two names of a rename, and
    // with text after the new name.
    QTest::newRow("rename a name with a colon") << "tqfile/rename/T/a:b.txt:c.txt";
    QTest::newRow("rename in a folder with a colon") << "tqfile/rename/T/my:f/a:x";
    QTest::newRow("copy") << "tqfile/copy/T/a|b.txt:/T2";
    QTest::newRow("move") << "tqfile/move/T/x|a|b.txt|y:/T2";
    QTest::newRow("upload") << "tqfile/move/T/a|b.txt:/home";
}

void tst_FSSafety::pipedNamesActOnNothingElse()
{
    QFETCH(QString, path);

    // a and b.txt are what a bar-split reading of a|b.txt would act on; a:b.txt and my:f do the
    // same for the colon in a rename.
    QVERIFY(fixture_->writeFile("a", "A"));
    QVERIFY(fixture_->writeFile("b.txt", "B"));
    QVERIFY(fixture_->writeFile("a|b.txt", "A|B"));
    QVERIFY(fixture_->writeFile("a:b.txt", "A:B"));
    QVERIFY(QDir(fixture_->root()).mkdir("my:f"));
    QVERIFY(fixture_->writeFile("my:f/a", "in my:f"));
    // Makes a folder my beside my:f, so a path split at the colon would find a folder that exists.
    QVERIFY(QDir(fixture_->root()).mkdir("my"));
    // Leaves out hidden entries and lists paths below the root, so any entry made, renamed or
    // deleted shows up.
    const auto entries = [this] {
        QStringList all;
        QDirIterator it(fixture_->root(), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next().mid(fixture_->root().size());
        all.sort();
        return all;
    };
    const QStringList before = entries();

    const FSFixture::Result result = fixture_->get("/tqFileServices/" + path);

    QCOMPARE(entries(), before);
    // Checks the contents too, which the entry list does not show.
    QCOMPARE(fixture_->readFile("a"), QByteArray("A"));
    QCOMPARE(fixture_->readFile("b.txt"), QByteArray("B"));
    QCOMPARE(opened_, QList<QUrl>());
    // Whatever was asked, no answer may report success on a name the handler cannot tell apart.
    QVERIFY2(!result.body().contains("true"), result.body().constData());
    // Listings leave the name out: a page cannot address it.
    const QByteArray listing = fixture_->get("/tqFileServices/tqdirectory/list/T").body();
    // The listing works and names b.txt, so leaving out a|b.txt is the handler's choice, not an
    // empty answer.
    QVERIFY(listing.contains("\"b.txt\""));
    QVERIFY2(!listing.contains("a|b.txt"), listing.constData());
}

void tst_FSSafety::deepPathsRefusedAtOnce_data()
{
    // %1 is replaced by each deep path in turn.
    QTest::addColumn<QString>("path"); // after "/tqFileServices/", "%1" for the deep part

    QTest::newRow("list") << "tqdirectory/list/T/%1";
    QTest::newRow("file info") << "tqfile/fileinfo/T/%1/x";
    QTest::newRow("delete") << "tqfile/delete/T/%1/x";
    QTest::newRow("rename") << "tqfile/rename/T/%1/x:y";
    QTest::newRow("new folder") << "tqfile/newfolder/T/%1/x";
    QTest::newRow("new file") << "tqfile/newfile/T/%1/x.txt";
    QTest::newRow("view") << "tqfile/view/T/%1/x";
    QTest::newRow("copy from") << "tqfile/copy/T/%1/x:/T2";
    QTest::newRow("move into") << "tqfile/move/T2/x:/T/%1";
    QTest::newRow("upload from") << "tqfile/move/T/%1/x:/home";
    QTest::newRow("download into") << "tqfile/copy/home/x:/T/%1";
}

void tst_FSSafety::deepPathsRefusedAtOnce()
{
    QFETCH(QString, path);

    // Folders that exist 300 levels deep (deeper than any request may reach),
    // and a path of 300,000 segments. Both are refused before the disk is
    // searched; the time limit only catches a search that grows with the square
    // of the depth, which took many seconds.
    QString deep;
    // Makes 300 d folders, d/d/.../, 600 characters long.
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("d/");
    QVERIFY(QDir().mkpath(fixture_->root() + "/" + deep));
    const QString deepFile = deep + "x";
    // A file at the bottom that no deep request may change or reveal.
    QVERIFY(fixture_->writeFile(deepFile, "deep"));
    // Removes the trailing slash so the path fits where %1 sits between two slashes.
    deep.chop(1);
    // 300,000 copies of a/ and a last a: 300,001 names, 600,001 characters.
    const QString huge = QStringLiteral("a/").repeated(300000) + QStringLiteral("a");

    for (const QString &middle : {deep, huge}) {
        QElapsedTimer timer;
        timer.start();
        // path.arg fills %1 with the deep part; the path text holds no other % markers for arg to
        // read.
        const FSFixture::Result result = fixture_->get("/tqFileServices/" + path.arg(middle));
        // The limit is in milliseconds, ten seconds, and the time taken is printed when the check
        // fails.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(fixture_->readFile(deepFile), QByteArray("deep"));
        QCOMPARE(opened_, QList<QUrl>());
        // Only the first 200 bytes are printed, since the body may repeat the huge path.
        QVERIFY2(!result.body().contains("true"), result.body().left(200).constData());
        QVERIFY2(!result.body().contains("isfile"), result.body().left(200).constData());
    }
}

QTEST_GUILESS_MAIN(tst_FSSafety)
#include "tst_fssafety.moc"
