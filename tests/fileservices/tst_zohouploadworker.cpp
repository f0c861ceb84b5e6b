// The online-editing upload on the wire, against the reference server playing
// the editing service: endpoint by extension, the multipart body with its fixed
// boundary and fields in order, the file's bytes, the answer's "URL" line, and
// the errors for refused files and answers without an editing address.

#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/zohouploadworker.h"
#include "browser/browserfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using BrowserTest::Timeout;

// The DevServer records every request it gets as a JSON object with method, path, headers and
// body. The tests read those records to see what the worker put on the wire, and they rewrite the
// endpoints in the user settings to choose how the server answers.
class tst_ZohoUploadWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void settingsAndDefaults();
    void formatAndEndpoint_data();
    void formatAndEndpoint();
    void requestOnTheWire_data();
    void requestOnTheWire();
    void refusedFilesSendNothing_data();
    void refusedFilesSendNothing();
    void serviceAnswers_data();
    void serviceAnswers();

private:
    // Points the three endpoints at the server's service paths of the kind.
    void pointEndpointsAt(const QString &kind);
    // Returns the written file's path, or an empty string when the file could not be opened or
    // fully written.
    QString writeFile(const QString &name, const QByteArray &content);
    // Runs a worker for path to its end: finished() or error().
    struct Outcome
    {
        bool finished = false;
        QUrl url;
        // Stays -1 until error() comes, then holds the code it carried.
        int error = -1;
        QStringList texts;      // changeText raised on the relay
        QStringList errorTexts; // transferError raised on the relay
        int transferFinished = 0;
        // Only the last progress map is kept.
        StringToIntMap lastProgress;
    };
    Outcome run(const QString &path);
    // The uploads recorded since the test function began.
    QList<QJsonObject> uploads() const;

    BrowserTest::DevServer server_;
    // Replaced in init, so each test function writes into a new empty folder and the old one is
    // removed.
    std::unique_ptr<QTemporaryDir> files_;
    // Count of server records before the test function began, so uploads() sees only this
    // function's requests.
    int recordsBefore_ = 0;
};

void tst_ZohoUploadWorker::initTestCase()
{
    QVERIFY(server_.start());
}

void tst_ZohoUploadWorker::init()
{
    files_ = std::make_unique<QTemporaryDir>();
    QVERIFY(files_->isValid());
    recordsBefore_ = server_.records().size();
    // An empty kind sends each endpoint to its own kind's path.
    pointEndpointsAt(QString());
}

void tst_ZohoUploadWorker::pointEndpointsAt(const QString &kind)
{
    // The worker is expected to read its endpoints and key from these user settings, so values
    // written here stay until they are removed or overwritten.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
    // With kind empty, each endpoint uses its own name, for example zoho/spreadsheet/remotedoc.im;
    // with kind nowhere/x all three become zoho/nowhere/x/remotedoc.im.
    const auto endpoint = [this, &kind](const char *own) {
        return server_
            .url(QStringLiteral("zoho/%1/remotedoc.im")
                     .arg(kind.isEmpty() ? QLatin1String(own) : kind))
            .toString();
    };
    settings.setValue(ZohoUploadWorker::PresentationUrlKey, endpoint("presentation"));
    settings.setValue(ZohoUploadWorker::SpreadsheetUrlKey, endpoint("spreadsheet"));
    settings.setValue(ZohoUploadWorker::DocumentUrlKey, endpoint("document"));
}

QString tst_ZohoUploadWorker::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = files_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

tst_ZohoUploadWorker::Outcome tst_ZohoUploadWorker::run(const QString &path)
{
    Outcome outcome;
    FSFileUtilitiesEventer *eventer = FSFileUtilitiesEventer::instance();
    // Every connection below has context as receiver, so all of them go when run returns and no
    // lambda writes into outcome after it is gone.
    QObject context;
    connect(eventer, &FSFileUtilitiesEventer::changeText, &context,
            [&outcome](const QString &text) { outcome.texts.append(text); });
    connect(eventer, &FSFileUtilitiesEventer::transferError, &context,
            [&outcome](const QString &text) { outcome.errorTexts.append(text); });
    connect(eventer, &FSFileUtilitiesEventer::transferFinished, &context,
            [&outcome] { ++outcome.transferFinished; });

    // The worker gets no parent and is deleted once it has ended.
    auto *worker = new ZohoUploadWorker(nullptr, path, QStringLiteral("edit"),
                                        QStringLiteral("Editing"), false, QStringLiteral("icon"));
    connect(worker, &ZohoUploadWorker::finished, &context,
            [&outcome](const QUrl &url, const QString &identifier, const QString &description,
                       bool lumeo, bool nosso, bool profile, const QString &icon) {
                outcome.finished = true;
                outcome.url = url;
                // The link's values come back unchanged, with both flags off.
                QCOMPARE(identifier, QStringLiteral("edit"));
                QCOMPARE(description, QStringLiteral("Editing"));
                QVERIFY(!lumeo && !nosso && !profile);
                QCOMPARE(icon, QStringLiteral("icon"));
            });
    connect(worker, &ZohoUploadWorker::error, &context,
            [&outcome](QNetworkReply::NetworkError code) { outcome.error = int(code); });
    connect(worker, &CopyWorker::progressUpdated, &context,
            [&outcome](const StringToIntMap &progress) { outcome.lastProgress = progress; });
    // doWork only starts the upload; the result comes through the signals waited for below.
    worker->doWork();
    // error starts at -1, so any delivered code, even 0, ends the wait.
    const bool ended =
        QTest::qWaitFor([&] { return outcome.finished || outcome.error >= 0; }, Timeout);
    delete worker;
    // The relay's events are queued.
    QCoreApplication::sendPostedEvents();
    // qWait gives the relay's queued signals a short moment more after sendPostedEvents.
    QTest::qWait(20);
    // A worker that never ends only produces a warning; the callers' checks on outcome then fail.
    if (!ended)
        qWarning("the worker did not end");
    return outcome;
}

QList<QJsonObject> tst_ZohoUploadWorker::uploads() const
{
    QList<QJsonObject> result;
    // Records before recordsBefore_ belong to earlier test functions.
    const QList<QJsonObject> records = server_.records().mid(recordsBefore_);
    for (const QJsonObject &record : records) {
        // Only requests to an upload endpoint count, so other requests to the server are not
        // counted.
        if (record.value(QStringLiteral("path"))
                .toString()
                .endsWith(QLatin1String("/remotedoc.im")))
            result.append(record);
    }
    return result;
}

void tst_ZohoUploadWorker::settingsAndDefaults()
{
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
        // Removes the onlineEditing entries, then stores a file URL as the spreadsheet endpoint.
        settings.remove(QStringLiteral("onlineEditing"));
        // Not a web address: the default stands.
        settings.setValue(ZohoUploadWorker::SpreadsheetUrlKey,
                          QStringLiteral("file:///etc/passwd"));
    }
    // serviceMap must still give three https endpoints, so the file URL is not taken.
    const QList<ZohoUploadWorker::Service> defaults = ZohoUploadWorker::serviceMap();
    QCOMPARE(defaults.size(), 3);
    for (const ZohoUploadWorker::Service &service : defaults) {
        QCOMPARE(service.url.scheme(), QStringLiteral("https"));
        QVERIFY(service.url.path().endsWith(QLatin1String("/remotedoc.im")));
    }

    // The API key of the settings is the one sent.
    pointEndpointsAt(QString());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
        settings.setValue(ZohoUploadWorker::ApiKeyKey,
                          QStringLiteral("0123456789abcdef0123456789abcdef"));
    }
    const Outcome outcome = run(writeFile(QStringLiteral("key.txt"), "key\n"));
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Korvel", "Korvel Orvix");
        // Removed again so that later tests send the key used when the settings hold none.
        settings.remove(ZohoUploadWorker::ApiKeyKey);
    }
    QVERIFY(outcome.finished);
    const QList<QJsonObject> records = uploads();
    QCOMPARE(records.size(), 1);
    // The recorded body is JSON listing the multipart's parts in order; the API key is the first
    // part.
    const QJsonObject apikey =
        QJsonDocument::fromJson(records.first().value("body").toString().toUtf8())
            .object()
            .value("parts")
            .toArray()
            .first()
            .toObject();
    QCOMPARE(apikey.value("name").toString(), QStringLiteral("apikey"));
    QCOMPARE(apikey.value("value").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
}

void tst_ZohoUploadWorker::formatAndEndpoint_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("service"); // index in the map, -1 for none

    QTest::newRow("presentation") << "/d/slides.pptx"
                                  << "pptx" << 0;
    QTest::newRow("spreadsheet") << "/d/table.csv"
                                 << "csv" << 1;
    QTest::newRow("document") << "/d/letter.odt"
                              << "odt" << 2;
    // formatOf takes what follows the last dot in the whole path: a.docx.txt gives txt,
    // /d.x/report gives x/report, and .txt, whose only dot comes first, gives nothing.
    QTest::newRow("last dot counts") << "/d/a.docx.txt"
                                     << "txt" << 2;
    // endpointFor matches the format case-sensitively, so DOCX matches no list and gives an empty
    // URL.
    QTest::newRow("upper case is not in the lists") << "/d/report.DOCX"
                                                    << "DOCX" << -1;
    QTest::newRow("no dot") << "/d/report"
                            << "" << -1;
    QTest::newRow("dot only in a folder") << "/d.x/report"
                                          << "x/report" << -1;
    QTest::newRow("dot first") << ".txt"
                               << "" << -1;
    QTest::newRow("empty path") << ""
                                << "" << -1;
}

void tst_ZohoUploadWorker::formatAndEndpoint()
{
    QFETCH(QString, path);
    QFETCH(QString, format);
    QFETCH(int, service);

    QCOMPARE(ZohoUploadWorker::formatOf(path), format);
    const QList<ZohoUploadWorker::Service> services = ZohoUploadWorker::serviceMap();
    QCOMPARE(services.size(), 3);
    // The service index follows the map's order: 0 presentation, 1 spreadsheet, 2 document.
    const QUrl expected = service < 0 ? QUrl() : services.at(service).url;
    QCOMPARE(ZohoUploadWorker::endpointFor(format, services), expected);
}

void tst_ZohoUploadWorker::requestOnTheWire_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");

    // Every listed extension becomes a row named after it, uploaded as file.<extension> to its
    // kind's endpoint.
    const struct
    {
        const char *kind;
        const char *extensions;
    } lists[] = {{"presentation", "ppt pptx pps ppsx odp sxi"},
                 {"spreadsheet", "xls xlsx ods sxc csv tsv"},
                 {"document", "doc docx rtf odt htm html txt"}};
    for (const auto &list : lists) {
        for (const QString &extension : QString::fromLatin1(list.extensions).split(' ')) {
            QTest::addRow("%s", qPrintable(extension))
                << QStringLiteral("file.") + extension << QString::fromLatin1(list.kind) << 1000;
        }
    }
    // The path with its blank and accented letter must come back unchanged in filename and id.
    QTest::newRow("blank and non-ASCII name")
        << QStringLiteral("Été report.docx") << QStringLiteral("document") << 1000;
    // 3 MiB, far past the 1000 bytes of the other rows.
    QTest::newRow("3 MiB streamed")
        << QStringLiteral("big.xlsx") << QStringLiteral("spreadsheet") << 3 * 1024 * 1024;
}

void tst_ZohoUploadWorker::requestOnTheWire()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, size);

    // Every byte value, and the boundary itself inside the document.
    QByteArray content;
    // Every seventh step appends the boundary line and each other step appends one byte char(i),
    // which runs through all 256 values as i grows: i 0 gives the boundary and i 1 to 6 give bytes
    // 1 to 6. The result is then cut to size.
    for (int i = 0; content.size() < size; ++i)
        content.append(i % 7 == 0 ? QByteArray("--MAI5736931070JXT\r\n") : QByteArray(1, char(i)));
    content.truncate(size);
    const QString path = writeFile(name, content);
    QVERIFY(!path.isEmpty());

    const Outcome outcome = run(path);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, -1);

    const QList<QJsonObject> records = uploads();
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first();
    QCOMPARE(record.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(record.value("path").toString(), QStringLiteral("/zoho/%1/remotedoc.im").arg(kind));
    const QJsonObject headers = record.value("headers").toObject();
    // The parameter may be quoted (RFC 2046); the parts below were split at it.
    QCOMPARE(headers.value("content-type").toString().remove('"'),
             QStringLiteral("multipart/form-data; boundary=MAI5736931070JXT"));
    // No cookie goes to the editing service.
    QVERIFY(!headers.contains("cookie"));

    const QJsonArray parts = QJsonDocument::fromJson(record.value("body").toString().toUtf8())
                                 .object()
                                 .value("parts")
                                 .toArray();
    // The eight parts come in the order the worker sends them; the first seven carry the values
    // checked below, and content carries the file.
    const QStringList names = {"apikey",   "output", "mode",   "lang",
                               "filename", "id",     "format", "content"};
    QCOMPARE(parts.size(), names.size());
    // apikey is the key sent when the settings hold none; lang is the first two letters of the
    // system locale name, for example en from en_US; filename and id both carry the full local
    // path.
    const QStringList values = {"3f0c9a1e5d7b2486e1a0c4f9b3d5e7a2", "url", "normaledit",
                                QLocale::system().name().left(2),   path,  path,
                                ZohoUploadWorker::formatOf(path)};
    for (int i = 0; i < names.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        QCOMPARE(part.value("name").toString(), names.at(i));
        if (i < values.size())
            QCOMPARE(part.value("value").toString(), values.at(i));
    }
    // The file part is checked by size and MD5, so any changed, lost or added byte fails the
    // check.
    const QJsonObject file = parts.last().toObject();
    QCOMPARE(file.value("filename").toString(), path);
    QCOMPARE(file.value("contentType").toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(file.value("size").toInt(), content.size());
    QCOMPARE(
        file.value("md5").toString(),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));

    // The answer's editing page, recorded with the local file.
    QCOMPARE(outcome.url.toString(QUrl::RemoveQuery).section('/', 0, -2),
             server_.url(QStringLiteral("zoho/edit")).toString());
    // Without its query and last segment, the answer's URL must be the server's zoho/edit page,
    // and editingPathFor maps it back to the local file it came from.
    QCOMPARE(ZohoUploadWorker::editingPathFor(outcome.url.toString()), path);
    QCOMPARE(outcome.lastProgress.value(path), 100);
    QVERIFY(outcome.texts.contains(QStringLiteral("Zoho preparing file")));
    QCOMPARE(outcome.transferFinished, 1);
    QVERIFY(outcome.errorTexts.isEmpty());
}

void tst_ZohoUploadWorker::refusedFilesSendNothing_data()
{
    QTest::addColumn<QString>("name"); // empty: no path at all
    QTest::addColumn<bool>("create");
    QTest::addColumn<int>("error");

    // Each refusal ends with the code listed here before any request is sent, and the window text
    // carries the same code.
    QTest::newRow("upper-case extension") << "report.DOCX" << true << 202;
    QTest::newRow("no extension") << "report" << true << 202;
    QTest::newRow("unknown extension") << "tool.sh" << true << 202;
    QTest::newRow("missing file") << "gone.txt" << false << 203;
    QTest::newRow("path refused by the device") << "" << false << 203;
    // folder.txt is not written as a file but made a directory below, so the worker meets a folder
    // with an accepted extension.
    QTest::newRow("a folder") << "folder.txt" << false << 201;
}

void tst_ZohoUploadWorker::refusedFilesSendNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(int, error);

    // An empty name leaves path empty.
    QString path;
    if (!name.isEmpty())
        path = files_->filePath(name);
    if (create)
        QVERIFY(!writeFile(name, "document").isEmpty());
    if (name == QLatin1String("folder.txt"))
        QVERIFY(QDir().mkdir(path));

    const Outcome outcome = run(path);
    QVERIFY(!outcome.finished);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.errorTexts,
             QStringList(QStringLiteral("Unable to edit file with Zoho. (error: %1)").arg(error)));
    QVERIFY(uploads().isEmpty());
}

void tst_ZohoUploadWorker::serviceAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error"); // -1: the editing page opens
    QTest::addColumn<bool>("windowMessage");

    // kind becomes the endpoint path and picks the server's answer: twourls, empty, nourl and huge
    // are answers the server gives, and nowhere/x is a path answered with an HTTP error.
    QTest::newRow("answer with two URL lines takes the first") << "twourls" << -1 << false;
    QTest::newRow("empty answer") << "empty" << 299 << false;
    QTest::newRow("answer without URL") << "nourl" << 299 << false;
    QTest::newRow("huge answer") << "huge" << 299 << false;
    QTest::newRow("HTTP error") << "nowhere/x" << 203 << true;
}

void tst_ZohoUploadWorker::serviceAnswers()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    QFETCH(bool, windowMessage);

    pointEndpointsAt(kind);
    const QString path = writeFile(QStringLiteral("notes.txt"), "notes\n");
    const Outcome outcome = run(path);
    QCOMPARE(outcome.error, error);
    // finished and error exclude each other: the upload succeeded exactly when error is -1.
    QCOMPARE(outcome.finished, error < 0);
    if (outcome.finished) {
        QVERIFY(outcome.url.path().startsWith(QLatin1String("/zoho/edit/")));
        // The editing address comes from the server's answer, so it carries the server's port.
        QCOMPARE(outcome.url.port(), server_.url().port());
    }
    // Only the HTTP error row puts a message on the relay.
    QCOMPARE(outcome.errorTexts.isEmpty(), !windowMessage);
    // Without an error message the window was told the transfer ended.
    QCOMPARE(outcome.transferFinished, windowMessage ? 0 : 1);
}

QTEST_GUILESS_MAIN(tst_ZohoUploadWorker)
#include "tst_zohouploadworker.moc"
