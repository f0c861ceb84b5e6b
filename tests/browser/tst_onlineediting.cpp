// Online editing through the account's window, against the reference server
// playing the editing service: the server's link uploads a local document, the
// window opens the editing page, and its Save writes the edited document over
// the local file with the previous content kept as the backup. A file the
// device refuses is an error in the transfer window and sends nothing; a link
// naming no local device opens as an ordinary page.

#include "browserfixture.h"

#include "browser/browsermainwindow.h"
#include "browser/browserview.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fstransferwindow.h"
#include "fileservices/zohouploadworker.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSettings>
#include <QUuid>

using namespace BrowserTest;

namespace {

// The fixture user's password.
const char Password[] = "p a+b%41&=;x";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_OnlineEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void editRoundTrip();
    void editFromTheFilePage();
    void refusedPathIsAnError_data();
    void refusedPathIsAnError();
    void unknownDeviceOpensThePage();

private:
    // The link the server's file page sends for a file of a local device;
    // path as it stands in the editing page's query, still encoded.
    static QUrl editLink(const QString &path);
    // Writes a document with a content of its own into the root; returns the content.
    QByteArray writeDocument(const QString &path);
    // Waits for the editing page of the view identifier and for its document.
    BrowserView *editingPage(BrowserMainWindow *window, const QString &identifier,
                             const QByteArray &content);
    // Saves the editing page with new content and checks that it replaced the
    // document at path, with before kept as the backup.
    void saveAndCheck(BrowserView *view, const QString &path, const QByteArray &before);

    DevServer server_;
    QTemporaryDir root_;
    QPointer<Corvane> account_;
    QPointer<BrowserMainWindow> window_;
    std::unique_ptr<FSTransferWindow> transferWindow_;
    int recordsBefore_ = 0;
};

void tst_OnlineEditing::initTestCase()
{
    QVERIFY(server_.start());
    QVERIFY(root_.isValid());
    FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
        FSLocalDevice(root_.path(), QStringLiteral("Docs"), QStringLiteral("Documents"), true)});
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
    settings.setValue(ZohoUploadWorker::DocumentUrlKey,
                      server_.url(QStringLiteral("/zoho/document/remotedoc.im")).toString());
    Corvane::setWindowFactory([](Corvane *) -> AccountWindow * { return new BrowserMainWindow; });
}

void tst_OnlineEditing::cleanupTestCase()
{
    Corvane::setWindowFactory(nullptr);
    FSLocalDeviceManager::setRootsForTesting(std::nullopt);
}

void tst_OnlineEditing::init()
{
    transferWindow_ = std::make_unique<FSTransferWindow>();
    account_ = new Corvane(QStringLiteral("Editing"));
    account_->setServerUrl(server_.url());
    account_->activateHomepage();
    window_ = dynamic_cast<BrowserMainWindow *>(account_->browserWindow());
    QVERIFY(window_);
    recordsBefore_ = server_.records().size();
}

void tst_OnlineEditing::cleanup()
{
    delete account_.data();
    QVERIFY(!window_);
    transferWindow_.reset();
}

QUrl tst_OnlineEditing::editLink(const QString &path)
{
    const QString target = QStringLiteral("/zohoEdit.jsp?path=") + path;
    return QUrl(QStringLiteral("quillet://applaunch/command:FOCUS/identifier:zedit?url=") +
                QString::fromLatin1(QUrl::toPercentEncoding(target)) +
                QStringLiteral("&description=Online+editing"));
}

QByteArray tst_OnlineEditing::writeDocument(const QString &path)
{
    const QByteArray content = "before " + QUuid::createUuid().toByteArray() + '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QByteArray();
    return content;
}

BrowserView *tst_OnlineEditing::editingPage(BrowserMainWindow *window, const QString &identifier,
                                            const QByteArray &content)
{
    const bool shown = waitFor([&] {
        BrowserView *view = window->view(identifier);
        return view &&
               view->handler()->browser()->page()->url().path().startsWith(
                   QLatin1String("/zoho/edit/")) &&
               evaluate(view, QStringLiteral("(document.getElementById('content') || {}).value"))
                       .toString()
                       .toUtf8() == content;
    });
    return shown ? window->view(identifier) : nullptr;
}

void tst_OnlineEditing::editRoundTrip()
{
    // A name with a blank, written "+" in the link.
    const QString path = root_.filePath(QStringLiteral("team notes.txt"));
    const QByteArray before = writeDocument(path);
    QVERIFY(!before.isEmpty());
    window_->linkClicked(editLink(QStringLiteral("/Docs/team+notes.txt")));

    // The editing page opens in the link's view with the document.
    BrowserView *view = editingPage(window_, QStringLiteral("zedit"), before);
    QVERIFY(view);
    QVERIFY(!transferWindow_->isVisible());
    keepScreenshot(window_, QStringLiteral("online-editing-page"));
    saveAndCheck(view, path, before);
}

void tst_OnlineEditing::editFromTheFilePage()
{
    const QString path = root_.filePath(QStringLiteral("page+doc 1.txt"));
    const QByteArray before = writeDocument(path);
    QVERIFY(!before.isEmpty());

    // A signed-in account on the server's file page, as the user has it.
    QPointer<Corvane> account = Corvane::fromTitleAndUrl(QStringLiteral("Files"), server_.url());
    QVERIFY(waitUntilReady(account));
    account->webviewAuthenticate(
        {{QStringLiteral("cn"), QStringLiteral("demo")},
         {QStringLiteral("[password]"), QString::fromLatin1(QUrl::toPercentEncoding(Password))}});
    QVERIFY(waitFor([&] { return account->isAuthenticated(); }));
    QPointer<BrowserMainWindow> window = new BrowserMainWindow;
    window->initialize(account);
    window->show();
    window->navigateTo(server_.url(QStringLiteral("/files.jsp")));
    QVERIFY(window->topView());
    BrowserView *files = window->topView();
    const QString fileName = QFileInfo(path).fileName();
    QVERIFY(waitFor([&] {
        return evaluate(files, QStringLiteral("document.readyState === 'complete' && "
                                              "!!document.querySelector('#stores button"
                                              "[data-store=\"Docs\"]')"))
            .toBool();
    }));
    evaluate(files, QStringLiteral("document.querySelector('#stores button[data-store=\"Docs\"]')"
                                   ".click(); true"));
    QVERIFY(waitFor([&] {
        return evaluate(files, QStringLiteral("!!document.querySelector('#entries tbody "
                                              "input[data-name=\"%1\"]')")
                                   .arg(fileName))
            .toBool();
    }));
    evaluate(files,
             QStringLiteral("document.querySelector('#entries tbody input[data-name=\"%1\"]')"
                            ".checked = true;"
                            "document.getElementById('edit-online').click(); true")
                 .arg(fileName));

    BrowserView *view = editingPage(window, QStringLiteral("zohoedit"), before);
    QVERIFY(view);
    saveAndCheck(view, path, before);
    delete window.data();
    delete account.data();
}

void tst_OnlineEditing::saveAndCheck(BrowserView *view, const QString &path,
                                     const QByteArray &before)
{
    // Save on the editing page downloads the edited document over the file.
    const QByteArray after = "after editing online\n";
    evaluate(view, QStringLiteral("document.getElementById('content').value = %1;"
                                  "document.getElementById('save').click(); true")
                       .arg(QString::fromLatin1(QJsonDocument(QJsonArray{QString::fromUtf8(after)})
                                                    .toJson(QJsonDocument::Compact))
                                .mid(1)
                                .chopped(1)));
    QVERIFY(waitFor([&] { return readFile(path) == after; }));

    // The previous content is kept as the backup in the temporary folder, and
    // nothing else is left beside the document.
    QString backup;
    QDirIterator it(QDir::tempPath(), QDir::Files);
    while (it.hasNext()) {
        const QString candidate = it.next();
        if (QFileInfo(candidate).fileName().startsWith(QFileInfo(path).completeBaseName()) &&
            readFile(candidate) == before)
            backup = candidate;
    }
    QVERIFY2(!backup.isEmpty(), "no backup of the previous content");
    QFile::remove(backup);
    QCOMPARE(QDir(root_.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QFileInfo(path).fileName()));
    QFile::remove(path);
}

void tst_OnlineEditing::refusedPathIsAnError_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("hidden segment") << "/Docs/.private/secret.txt";
    QTest::newRow("parent segment") << "/Docs/../outside.txt";
    QTest::newRow("encoded parent segment") << "/Docs/..%2Foutside.txt";
    QTest::newRow("encoded dots") << "/Docs/%2E%2E/outside.txt";
    QTest::newRow("missing file") << "/Docs/absent.txt";
}

void tst_OnlineEditing::refusedPathIsAnError()
{
    QFETCH(QString, path);

    QDir(root_.path()).mkpath(QStringLiteral(".private"));
    QFile secret(root_.filePath(QStringLiteral(".private/secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret\n");
    secret.close();

    window_->linkClicked(editLink(path));
    QVERIFY(waitFor([this] { return transferWindow_->closeButtonShown(); }));
    QVERIFY(transferWindow_->statusText().startsWith(
        QLatin1String("Unable to edit file with Zoho. (error: ")));
    QTest::qWait(200);
    QVERIFY(!window_->view(QStringLiteral("zedit")));
    for (const QJsonObject &record : server_.records().mid(recordsBefore_))
        QVERIFY(!record.value(QStringLiteral("path")).toString().contains(QLatin1String("zoho")));
}

void tst_OnlineEditing::unknownDeviceOpensThePage()
{
    window_->linkClicked(editLink(QStringLiteral("/Elsewhere/notes.txt")));
    QVERIFY(waitFor([this] {
        BrowserView *view = window_->view(QStringLiteral("zedit"));
        return view &&
               view->handler()->browser()->page()->url().path() == QLatin1String("/zohoEdit.jsp");
    }));
    QVERIFY(!transferWindow_->isVisible());
    for (const QJsonObject &record : server_.records().mid(recordsBefore_))
        QVERIFY(
            !record.value(QStringLiteral("path")).toString().contains(QLatin1String("remotedoc")));
}

ORVIX_BROWSER_TEST_MAIN(tst_OnlineEditing)
#include "tst_onlineediting.moc"
