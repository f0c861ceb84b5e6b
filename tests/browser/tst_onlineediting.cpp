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

// Runs script in the view's page and returns its value (invalid after the timeout).
QVariant evaluate(BrowserView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->handler()->browser()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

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
    void refusedPathIsAnError_data();
    void refusedPathIsAnError();
    void unknownDeviceOpensThePage();

private:
    // The link the server's file page sends for a file of a local device;
    // path as it stands in the editing page's query, still encoded.
    static QUrl editLink(const QString &path);
    int uploads() const { return server_.records().size() - recordsBefore_; }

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

void tst_OnlineEditing::editRoundTrip()
{
    // A name with a blank and a "+" that stands for one in the link.
    const QString path = root_.filePath(QStringLiteral("team notes.txt"));
    const QByteArray before = "before " + QUuid::createUuid().toByteArray() + '\n';
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    window_->linkClicked(editLink(QStringLiteral("/Docs/team+notes.txt")));

    // The editing page opens in the link's view.
    QVERIFY(waitFor([this] {
        BrowserView *view = window_->view(QStringLiteral("zedit"));
        return view && view->handler()->browser()->page()->url().path().startsWith(
                           QLatin1String("/zoho/edit/"));
    }));
    BrowserView *view = window_->view(QStringLiteral("zedit"));
    QVERIFY(waitFor([view, before] {
        return evaluate(view, QStringLiteral("(document.getElementById('content') || {}).value"))
                   .toString()
                   .toUtf8() == before;
    }));
    QVERIFY(!transferWindow_->isVisible());
    keepScreenshot(window_, QStringLiteral("online-editing-page"));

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
        if (QFileInfo(candidate).fileName().startsWith(QLatin1String("team notes")) &&
            readFile(candidate) == before)
            backup = candidate;
    }
    QVERIFY2(!backup.isEmpty(), "no backup of the previous content");
    QFile::remove(backup);
    QCOMPARE(QDir(root_.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QStringLiteral("team notes.txt")));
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
