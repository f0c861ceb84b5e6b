// The browser toolbar and its image buttons: which SSL button shows for each
// status, sizes at several screen scales, which signal each button gives, and
// the close and minimize buttons while the sign-on builder runs.
#include "browser/browsertoolbar.h"
#include "browser/browsertoolbarbutton.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Order matters: signalCounts pairs the spies with these names by index, so the spy list in
// buttonsGiveTheirSignal is built by walking this same list. Each name is looked up as "name()" on
// the toolbar's meta object, so each must be a signal without parameters.
const QStringList SignalNames = {"refresh", "minimize",           "closeClicked", "back",
                                 "forward", "certificateDetails", "lumeo"};

} // namespace

// QTest runs each private slot in declaration order, and runs a slot once per row of the table its
// _data slot fills. It calls cleanup() after each of those runs, including each data row.
class TestBrowserToolbar : public QObject
{
    Q_OBJECT

private slots:
    // Puts the scale override back to 0 after every test run, so the scales set by
    // sizesFollowScale and titleAndScreenshot do not carry over into the next run.
    void cleanup();
    void sslStatusShowsOneButton_data();
    void sslStatusShowsOneButton();
    void sizesFollowScale_data();
    void sizesFollowScale();
    void buttonsGiveTheirSignal_data();
    void buttonsGiveTheirSignal();
    void releaseOutsideIsNoClick();
    void builderDisablesWindowButtonsOnly();
    void titleAndScreenshot();

private:
    // A toolbar in a window of the given width, set up and shown.
    std::unique_ptr<QWidget> makeToolbar(BrowserToolbar *&toolbar, int width = 480);
    // Needs the spies in the order of SignalNames and no more of them than there are names.
    static QHash<QString, int> signalCounts(const QList<QSignalSpy *> &spies);
};

// The toolbar is a Qt child of the window, so the returned pointer deletes both when the test's
// local goes out of scope. The out-parameter is valid only while that window lives. The window is
// shown because isVisible() is true only when a widget and all its ancestors are shown; without
// show() every visibility check in the tests would read false.
std::unique_ptr<QWidget> TestBrowserToolbar::makeToolbar(BrowserToolbar *&toolbar, int width)
{
    auto window = std::make_unique<QWidget>();
    // The width matters: the toolbar's size hint takes the window's width, as sizesFollowScale
    // checks with 600.
    window->resize(width, 60);
    toolbar = new BrowserToolbar(window.get());
    toolbar->setup();
    toolbar->resize(toolbar->sizeHint());
    window->show();
    return window;
}

void TestBrowserToolbar::cleanup()
{
    BrowserToolbar::setScaleForTesting(0);
}

void TestBrowserToolbar::sslStatusShowsOneButton_data()
{
    // status is passed to setSslStatus. visible is the object name of the one SSL button that
    // should show. An empty name matches no button, so that row expects all three hidden.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("visible");
    QTest::newRow("0: not https") << 0 << "ssl_none";
    QTest::newRow("1: secure page with an insecure part") << 1 << "ssl_partial";
    QTest::newRow("2: secure") << 2 << "toolbar_padlock";
    // A value outside 0..2 shows no SSL button at all.
    QTest::newRow("3: unknown") << 3 << "";
}

void TestBrowserToolbar::sslStatusShowsOneButton()
{
    QFETCH(int, status);
    QFETCH(QString, visible);
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar);

    // Before any status only the none button shows.
    QVERIFY(toolbar->findChild<BrowserToolbarButton *>("ssl_none")->isVisible());
    QVERIFY(!toolbar->findChild<BrowserToolbarButton *>("ssl_partial")->isVisible());
    QVERIFY(!toolbar->findChild<BrowserToolbarButton *>("toolbar_padlock")->isVisible());

    // Going through another status first shows that nothing is left over.
    toolbar->setSslStatus(status == 2 ? 1 : 2);
    // For status 2 the toolbar goes through 1 first; for every other status it goes through 2. The
    // later checks therefore also prove that the earlier button was hidden again.
    toolbar->setSslStatus(status);
    for (const char *name : {"ssl_none", "ssl_partial", "toolbar_padlock"}) {
        auto *button = toolbar->findChild<BrowserToolbarButton *>(name);
        QVERIFY2(button, qPrintable(name));
        // Compares each button's own name with the expected one. For the "3: unknown" row no name
        // equals the empty string, so every button must be hidden.
        QCOMPARE(button->isVisible(), name == visible);
    }
}

void TestBrowserToolbar::sizesFollowScale_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QSize>("buttonSize");
    QTest::addColumn<int>("toolbarHeight");
    // Expected heights are 30 times the scale with the fraction dropped, e.g. 30 × 1.25 = 37.5 →
    // 37. Button sizes are not plain multiples: 23×17 at 1.0 but 36×30 at 2.0.
    QTest::newRow("96 DPI") << 1.0 << QSize(23, 17) << 30;
    QTest::newRow("120 DPI, fractions cut") << 1.25 << QSize(26, 20) << 37;
    QTest::newRow("144 DPI") << 1.5 << QSize(29, 23) << 45;
    QTest::newRow("192 DPI") << 2.0 << QSize(36, 30) << 60;
}

void TestBrowserToolbar::sizesFollowScale()
{
    QFETCH(qreal, scale);
    QFETCH(QSize, buttonSize);
    QFETCH(int, toolbarHeight);
    // Set before the toolbar is built, so setup() sees it; cleanup() clears it afterwards.
    BrowserToolbar::setScaleForTesting(scale);
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar, 600);

    const QList<BrowserToolbarButton *> buttons = toolbar->findChildren<BrowserToolbarButton *>();
    // Nine is every button in the data tables: back, forward, the three SSL buttons, refresh,
    // minimize, close and lumeo. findChildren counts hidden SSL buttons too, so they must have the
    // fixed size as well.
    QCOMPARE(buttons.size(), 9);
    for (const BrowserToolbarButton *button : buttons) {
        QCOMPARE(button->size(), buttonSize);
        QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // As wide as the window it sits in.
    QCOMPARE(toolbar->sizeHint(), QSize(600, toolbarHeight));
}

void TestBrowserToolbar::buttonsGiveTheirSignal_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("signal"); // empty: no signal at all
    QTest::newRow("back") << "back" << 0 << "back";
    QTest::newRow("forward") << "forward" << 0 << "forward";
    QTest::newRow("refresh") << "toolbar_refresh" << 0 << "refresh";
    QTest::newRow("minimize") << "toolbar_minimize" << 0 << "minimize";
    // The close button's signal is closeClicked, not a name that matches the button's own.
    QTest::newRow("close") << "toolbar_close" << 0 << "closeClicked";
    QTest::newRow("padlock opens the certificate")
        << "toolbar_padlock" << 2 << "certificateDetails";
    QTest::newRow("partial opens the certificate") << "ssl_partial" << 1 << "certificateDetails";
    QTest::newRow("none does nothing") << "ssl_none" << 0 << "";
    QTest::newRow("lumeo starts the builder") << "lumeo" << 0 << "lumeo";
}

void TestBrowserToolbar::buttonsGiveTheirSignal()
{
    QFETCH(QString, button);
    QFETCH(int, status);
    QFETCH(QString, signal);
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar);
    // Sets the status that makes the target SSL button visible: 2 for the padlock, 1 for partial
    // and 0 for none. Buttons that are not SSL buttons get 0.
    toolbar->setSslStatus(status);

    QList<QSignalSpy *> spies;
    for (const QString &name : SignalNames) {
        // indexOfSignal takes the normalized signature, hence the "()". It gives -1 for a name the
        // toolbar lacks, and QVERIFY2 then reports that name.
        const int index = toolbar->metaObject()->indexOfSignal(qPrintable(name + "()"));
        QVERIFY2(index >= 0, qPrintable(name));
        spies.append(new QSignalSpy(toolbar, toolbar->metaObject()->method(index)));
    }
    auto *target = toolbar->findChild<BrowserToolbarButton *>(button);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());

    // The counts are read before qDeleteAll frees the spies.
    const QHash<QString, int> counts = signalCounts(spies);
    qDeleteAll(spies);
    for (const QString &name : SignalNames)
        QCOMPARE(counts.value(name), name == signal ? 1 : 0);
}

// Pairs spy i with SignalNames[i]; for example, spy 2 counts "closeClicked". It reads only the
// count of each spy and does not take ownership.
QHash<QString, int> TestBrowserToolbar::signalCounts(const QList<QSignalSpy *> &spies)
{
    QHash<QString, int> counts;
    for (int i = 0; i < spies.size(); ++i)
        counts.insert(SignalNames.at(i), spies.at(i)->count());
    return counts;
}

void TestBrowserToolbar::releaseOutsideIsNoClick()
{
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar);
    auto *close = toolbar->findChild<BrowserToolbarButton *>("toolbar_close");
    QSignalSpy closed(toolbar, &BrowserToolbar::closeClicked);

    // Pressed on the button, the mouse leaves it before the release: no click.
    QTest::mousePress(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    // The release lands 5 pixels to the right of the button, outside its rect.
    QTest::mouseRelease(close, Qt::LeftButton, Qt::NoModifier,
                        QPoint(close->width() + 5, close->height() / 2));
    QCOMPARE(closed.count(), 0);

    // A click at (1, 1), near the corner, shows two things: the broken press left nothing behind
    // that blocks a later click, and the whole rect, not just its centre, counts.
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QCOMPARE(closed.count(), 1);
}

void TestBrowserToolbar::builderDisablesWindowButtonsOnly()
{
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar);
    QSignalSpy closed(toolbar, &BrowserToolbar::closeClicked);
    QSignalSpy minimized(toolbar, &BrowserToolbar::minimize);
    QSignalSpy back(toolbar, &BrowserToolbar::back);

    // Only close and minimize are expected to go disabled. The loops below check that and check
    // that back, forward and refresh stay enabled.
    toolbar->setWindowButtonsEnabled(false);
    for (const char *name : {"toolbar_close", "toolbar_minimize"}) {
        auto *button = toolbar->findChild<BrowserToolbarButton *>(name);
        QVERIFY(!button->isEnabled());
        // The disabled buttons are still clicked, so the zero counts below show that such clicks
        // give no signal.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    for (const char *name : {"back", "forward", "toolbar_refresh"})
        QVERIFY2(toolbar->findChild<BrowserToolbarButton *>(name)->isEnabled(), qPrintable(name));
    auto *backButton = toolbar->findChild<BrowserToolbarButton *>("back");
    // The back click shows that the toolbar still delivers signals while the window buttons are
    // off.
    QTest::mouseClick(backButton, Qt::LeftButton, Qt::NoModifier, backButton->rect().center());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(minimized.count(), 0);
    QCOMPARE(back.count(), 1);

    // Turning the buttons back on lets a close click through again.
    toolbar->setWindowButtonsEnabled(true);
    auto *close = toolbar->findChild<BrowserToolbarButton *>("toolbar_close");
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
    QCOMPARE(closed.count(), 1);
}

void TestBrowserToolbar::titleAndScreenshot()
{
    BrowserToolbar::setScaleForTesting(1.5);
    BrowserToolbar *toolbar = nullptr;
    const auto window = makeToolbar(toolbar, 640);
    toolbar->setTitle(QStringLiteral("Mail <b>not bold</b>"));
    // Status 1 makes ssl_partial the one visible SSL button, which the order checks below rely on.
    toolbar->setSslStatus(1);
    auto *title = toolbar->findChild<QLabel *>("title");
    QVERIFY(title);
    // Titles come from the server's menu: shown as written, never as markup.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // title() gives back the text exactly as it was set, markup included.
    QCOMPARE(toolbar->title(), QStringLiteral("Mail <b>not bold</b>"));
    // The layout follows the changed buttons on its next turn of the event loop.
    QCoreApplication::processEvents();

    // Order left to right: back, forward, the SSL button, the title, then the
    // window buttons at the right end.
    const auto x = [&](const char *name) {
        // geometry() is in the toolbar's coordinates, so the x values of its children can be
        // compared directly.
        return toolbar->findChild<QWidget *>(name)->geometry().x();
    };
    QVERIFY(x("back") < x("forward"));
    QVERIFY(x("forward") < x("ssl_partial"));
    // Hidden SSL buttons take no room.
    QCOMPARE(x("title"), toolbar->findChild<QWidget *>("ssl_partial")->geometry().right() + 1);
    QVERIFY(x("title") < x("toolbar_refresh"));
    QVERIFY(x("toolbar_refresh") < x("toolbar_minimize"));
    QVERIFY(x("toolbar_minimize") < x("toolbar_close"));
    const QWidget *close = toolbar->findChild<QWidget *>("toolbar_close");
    // The close button's right edge is the toolbar's last pixel, so it sits flush with the right
    // end.
    QCOMPARE(close->geometry().right(), toolbar->width() - 1);

    // Next to the test binary. mkpath also creates any missing parent folders, and save() returns
    // false if the image cannot be written.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    QVERIFY(toolbar->grab().save(folder + QStringLiteral("/browsertoolbar.png")));
}

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestBrowserToolbar)
#include "tst_browsertoolbar.moc"
