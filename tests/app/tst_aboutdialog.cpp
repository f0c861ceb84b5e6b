// The About dialog and the transfer progress dialog, offscreen. Screenshots for a
// person to look at go to artifacts/ beside the test program.
#include "app/aboutdialog.h"
#include "app/simpletransferdialog.h"
#include "app/thisapplication.h"
#include "platform/uistrings.h"

#include "buildinfo.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Creates artifacts/ beside the executable if needed; grab() renders the widget into a pixmap even
// on the offscreen platform.
void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    const QPixmap shot = widget->grab();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(folder + QLatin1Char('/') + name));
}

} // namespace

class tst_AboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void closeButton();
    void screenshot();
    void transferDialog();
    void transferProgress_data();
    void transferProgress();
    void clearCache_data();
    void clearCache();
};

void tst_AboutDialog::texts()
{
    AboutDialog dialog;
    // Widgets are found by object name, so renaming one in the dialog breaks this lookup.
    auto *name = dialog.findChild<QLabel *>(QStringLiteral("nameLabel"));
    auto *copyright = dialog.findChild<QLabel *>(QStringLiteral("copyrightLabel"));
    auto *license = dialog.findChild<QPlainTextEdit *>(QStringLiteral("licenseText"));
    auto *clear = dialog.findChild<QPushButton *>(QStringLiteral("clearCacheButton"));
    QVERIFY(name && copyright && license && clear);

    // The version comes from the build macro, joined to the literal at compile time.
    QCOMPARE(name->text(), QStringLiteral("Korvel Orvix " ORVIX_VERSION));
    QCOMPARE(copyright->text(), UiStrings::text(QStringLiteral("copyright")));
    QVERIFY(!copyright->text().isEmpty());
    QCOMPARE(clear->text(), QStringLiteral("Clear cache"));
    QVERIFY(license->isReadOnly());
    // Each listed name must appear somewhere in the license text.
    const char *const components[] = {"Qt 5.15",  "Chromium",    "libsodium",   "zlib",
                                      "LGPL-3.0", "ISC License", "zlib License"};
    for (const char *component : components)
        QVERIFY2(license->toPlainText().contains(QLatin1String(component)), component);
}

void tst_AboutDialog::closeButton()
{
    AboutDialog dialog;
    dialog.show();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QVERIFY(!close->icon().isNull());
    // Clicking Close accepts the dialog, which also hides it.
    close->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void tst_AboutDialog::screenshot()
{
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    saveScreenshot(&dialog, QStringLiteral("about-dialog.png"));
}

void tst_AboutDialog::transferDialog()
{
    SimpleTransferDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Downloading"));
    // The title bar keeps its title but offers no close button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowTitleHint);
    dialog.setDescription(QStringLiteral("Downloading setup.deb"));
    QCOMPARE(dialog.description(), QStringLiteral("Downloading setup.deb"));

    // Escape does not hide a transfer that cannot be cancelled.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // The screenshot shows the bar at 42 of 100.
    dialog.updateProgress(42, 100);
    saveScreenshot(&dialog, QStringLiteral("transfer-dialog.png"));
    dialog.close();
    QVERIFY(!dialog.isVisible());
}

void tst_AboutDialog::transferProgress_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");

    // A total of 0 gives a 0..0 range, which QProgressBar shows as a busy indicator.
    QTest::newRow("busy, size unknown") << 0 << 0;
    QTest::newRow("start") << 0 << 100;
    QTest::newRow("half") << 50 << 100;
    QTest::newRow("done") << 100 << 100;
}

void tst_AboutDialog::transferProgress()
{
    QFETCH(int, current);
    QFETCH(int, total);

    SimpleTransferDialog dialog;
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progress"));
    QVERIFY(bar);
    dialog.updateProgress(current, total);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), total);
    QCOMPARE(bar->value(), current);
}

void tst_AboutDialog::clearCache_data()
{
    QTest::addColumn<bool>("confirm");

    // Declining first: the accepted row schedules the application's quit.
    QTest::newRow("declined") << false;
    QTest::newRow("confirmed") << true;
}

void tst_AboutDialog::clearCache()
{
    QFETCH(bool, confirm);

    ThisApplication *app = ThisApplication::instance();
    QVERIFY(app);
    QVERIFY(!app->clearCacheRequested());
    QVERIFY(!app->relaunchRequested());
    QDir cache = app->cacheDir();
    QVERIFY(cache.mkpath(QStringLiteral("AppCache")));

    AboutDialog dialog;
    dialog.show();
    QString question;
    QString title;
    bool yesIsDefault = false;
    // The box appears only after the click returns, so this timer polls every 20 ms for the active
    // modal widget and answers it once found.
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, &dialog, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so the box is answered only once.
        answer.stop();
        question = box->text();
        title = box->windowTitle();
        yesIsDefault = box->defaultButton() == box->button(QMessageBox::Yes);
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    answer.start();
    dialog.findChild<QPushButton *>(QStringLiteral("clearCacheButton"))->click();
    // The question is answered in the application's own event loop: the click
    // returns before it, with no nested loop of its own.
    QVERIFY(question.isEmpty());
    // Waits up to 30 seconds for the application's loop to show and answer the box.
    QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 30000);

    QCOMPARE(question, UiStrings::text(QStringLiteral("clearCacheWarning")));
    QCOMPARE(title, QStringLiteral("Korvel Orvix"));
    QVERIFY(yesIsDefault);
    // Both flags follow the answer: set when confirmed, still clear when declined.
    QCOMPARE(app->clearCacheRequested(), confirm);
    QCOMPARE(app->relaunchRequested(), confirm);
    // The cache itself goes only after the event loop has ended.
    QVERIFY(cache.exists(QStringLiteral("AppCache")));
}

int main(int argc, char *argv[])
{
    // Created before the test object so that ThisApplication::instance() is set when clearCache
    // runs.
    ThisApplication app(argc, argv);
    tst_AboutDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutdialog.moc"
