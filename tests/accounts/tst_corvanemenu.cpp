/*
 * Tests how a Corvane account turns a getMenu answer, given as a DOM element, into a tree of
 * folder and link items, and how it finds links in that tree by identifier. Each data row pairs an
 * XML answer with the one-line text that describe() should produce for the tree built from it.
 * buildMenu() always builds a known menu first, so each row shows that a rebuild replaces the old
 * tree instead of adding to it. rebuildReleasesOldTree() checks that cleared items are deleted
 * only once deferred deletes run, and findItem() checks lookups by identifier, both from the root
 * and from inside a folder.
 */
#include "accounts/corvane.h"
#include "accounts/corvanefolderitem.h"
#include "accounts/corvanelinkitem.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// Builds the application menu of an account from getMenu answers.
class tst_CorvaneMenu : public QObject
{
    Q_OBJECT

private slots:
    void buildMenu_data();
    void buildMenu();
    void rebuildReleasesOldTree();
    void findItem();

private:
    // Parses xml into the caller's document and returns its root element, or a null element when
    // parsing fails; the empty-string row relies on that null element.
    static QDomElement rootOf(QDomDocument &document, const QString &xml);
    // One line per tree: folders as name{children}, links as name=url, with "!" for
    // forceBrowserWindow and "@icon" when the icon is not the default one.
    static QString describe(const CorvaneFolderItem *folder);
};

// The document is passed in by the caller because a QDomElement is only usable while its document
// exists.
QDomElement tst_CorvaneMenu::rootOf(QDomDocument &document, const QString &xml)
{
    if (!document.setContent(xml))
        return QDomElement();
    return document.documentElement();
}

// Recurses into each folder, so a folder Office holding link Mail with url m describes as
// "Office{Mail=m}", and an empty folder describes as "Empty{}".
QString tst_CorvaneMenu::describe(const CorvaneFolderItem *folder)
{
    QStringList parts;
    const QList<CorvaneItem *> items = folder->items();
    for (const CorvaneItem *item : items) {
        if (item->isFolder()) {
            // The static_cast is only reached for items whose isFolder() is true.
            const auto *child = static_cast<const CorvaneFolderItem *>(item);
            QString text = child->name() + QLatin1Char('{') + describe(child) + QLatin1Char('}');
            if (child->icon() != QLatin1String(CorvaneFolderItem::DefaultIcon))
                text += QLatin1Char('@') + child->icon();
            parts << text;
        } else {
            const auto *link = qobject_cast<const CorvaneLinkItem *>(item);
            QString text = link->name() + QLatin1Char('=') + link->link();
            if (link->forceBrowserWindow())
                text += QLatin1Char('!');
            if (link->icon() != QLatin1String(CorvaneLinkItem::DefaultIcon))
                text += QLatin1Char('@') + link->icon();
            parts << text;
        }
    }
    // Siblings are joined with "; ", and a folder with no items gives an empty string.
    return parts.join(QStringLiteral("; "));
}

void tst_CorvaneMenu::buildMenu_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");

    // Order is kept at every depth: Home, then Office with its nested Deep, then Last.
    QTest::newRow("folders and links in document order")
        << "<menu><link name='Home' url='http://s/home'/>"
           "<folder name='Office'><link name='Mail' url='http://s/mail'/>"
           "<folder name='Deep'><link name='Wiki' url='http://s/wiki'/></folder></folder>"
           "<link name='Last' url='http://s/last'/></menu>"
        << "Home=http://s/home; Office{Mail=http://s/mail; Deep{Wiki=http://s/wiki}}; "
           "Last=http://s/last";
    QTest::newRow("named folder without links is kept") << "<menu><folder name='Empty'/></menu>"
                                                        << "Empty{}";
    // The name is percent-decoded to "Time Sheets <!-- weekly --> (EU)", and the comment is then
    // removed, which leaves the two spaces around it.
    QTest::newRow("percent-encoded name with an HTML comment")
        << "<menu><link name='Time%20Sheets%20%3C!--%20weekly%20--%3E%20(EU)' url='u'/></menu>"
        << "Time Sheets  (EU)=u";
    QTest::newRow("comment markup sent unencoded")
        << "<menu><link name='A&lt;!-- x --&gt;B' url='u'/></menu>"
        << "AB=u";
    // After the first "<!--1-->" is removed, the second comment stays in the name as text.
    QTest::newRow("only the first comment is removed")
        << "<menu><link name='a&lt;!--1--&gt;b&lt;!--2--&gt;c' url='u'/></menu>"
        << "ab<!--2-->c=u";
    QTest::newRow("unterminated comment stays") << "<menu><link name='a&lt;!--b' url='u'/></menu>"
                                                << "a<!--b=u";
    QTest::newRow("UTF-8 percent-encoding")
        << "<menu><folder name='Caf%C3%A9'><link name='%E2%82%AC' url='u'/></folder></menu>"
        << QString::fromUtf8("Café{€=u}");
    // All three folders end up with an empty name, from an empty attribute, no attribute, or a
    // name that is only a comment, so each is dropped along with every link inside it.
    QTest::newRow("folder without a name is dropped with its links")
        << "<menu><folder name=''><link name='Hidden' url='u1'/></folder>"
           "<folder><link name='Hidden2' url='u2'/></folder>"
           "<folder name='%3C!--x--%3E'><link name='Hidden3' url='u3'/></folder>"
           "<link name='Kept' url='u4'/></menu>"
        << "Kept=u4";
    // Each URL containing "dologout" in any case is skipped, including the one inside F, which
    // stays as an empty folder. "logout-help" does not contain "dologout", so that link is kept.
    QTest::newRow("sign-out links in any case are not offered")
        << "<menu><link name='Out1' url='http://s/doLogout'/>"
           "<link name='Out2' url='http://s/x/DOLOGOUT.jsp'/>"
           "<folder name='F'><link name='Out3' url='/DoLogOut?x=1'/></folder>"
           "<link name='Stay' url='http://s/logout-help'/></menu>"
        << "F{}; Stay=http://s/logout-help";
    // A name that becomes empty after the comment is removed counts as missing, just like an empty
    // or absent attribute.
    QTest::newRow("links need a name and a URL")
        << "<menu><link name='' url='u1'/><link name='NoUrl'/><link url='u2'/>"
           "<link name='%3C!--only--%3E' url='u3'/><link name='Ok' url='u4'/></menu>"
        << "Ok=u4";
    QTest::newRow("forceBrowserWindow is true only for true in any case")
        << "<menu><link name='A' url='a' forceBrowserWindow='TRUE'/>"
           "<link name='B' url='b' forceBrowserWindow='true'/>"
           "<link name='C' url='c' forceBrowserWindow='yes'/>"
           "<link name='D' url='d' forceBrowserWindow='1'/><link name='E' url='e'/></menu>"
        << "A=a!; B=b!; C=c; D=d; E=e";
    // An empty image attribute gives the same default icon as having no image attribute at all.
    QTest::newRow("icons: given image, or the default application icon")
        << "<menu><link name='A' url='a' image='http://s/a.png'/><link name='B' url='b' image=''/>"
           "<link name='C' url='c'/><folder name='F' image='http://s/f.png'/></menu>"
        << "A=a@http://s/a.png; B=b; C=c; F{}";
    // Only lowercase link and folder tags are read, so "Link", "item", "separator" and a nested
    // "menu" element are all skipped.
    QTest::newRow("other tags are ignored, also inside folders")
        << "<menu><item name='X' url='x'/><folder name='F'><separator/><menu><link name='Y' "
           "url='y'/></menu><link name='Z' url='z'/></folder><Link name='W' url='w'/></menu>"
        << "F{Z=z}";
    QTest::newRow("root that is not a menu element clears the menu")
        << "<menus><link name='A' url='a'/></menus>"
        << "";
    QTest::newRow("null element clears the menu") << ""
                                                  << "";
}

// The spy is attached after the first build, so the count of 1 means the second build emits
// currentItemsChanged exactly once.
void tst_CorvaneMenu::buildMenu()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);

    Corvane account(QStringLiteral("Menu"));
    QDomDocument previous;
    account.buildMenu(
        rootOf(previous, QStringLiteral("<menu><link name='Old' url='old'/></menu>")));
    QCOMPARE(describe(account.rootFolder()), QStringLiteral("Old=old"));

    QSignalSpy changed(&account, &Corvane::currentItemsChanged);
    QDomDocument document;
    account.buildMenu(rootOf(document, xml));

    QCOMPARE(describe(account.rootFolder()), expected);
    QCOMPARE(changed.count(), 1);
    // After a rebuild, the current folder is reset to the root, and the root keeps the fixed name
    // "Home" and the folder icon whatever the answer contains.
    QCOMPARE(account.currentFolder(), account.rootFolder());
    QCOMPARE(account.rootFolder()->name(), QStringLiteral("Home"));
    QCOMPARE(account.rootFolder()->icon(), QStringLiteral(":/images/folder_icon"));
}

void tst_CorvaneMenu::rebuildReleasesOldTree()
{
    Corvane account(QStringLiteral("Menu"));
    QDomDocument first;
    account.buildMenu(rootOf(first, QStringLiteral("<menu><folder name='F'><link name='A' "
                                                   "url='a'/></folder></menu>")));
    // value(0) returns null on an empty list, so the QVERIFY below fails if folder F was not
    // built.
    QPointer<CorvaneItem> folder = account.rootFolder()->items().value(0);
    QVERIFY(folder);
    QCOMPARE(folder->parent(), account.rootFolder());

    // Clearing empties the root at once, but the QPointer shows the old items are only scheduled
    // for deletion.
    account.clearStoredMenu();
    QVERIFY(account.rootFolder()->items().isEmpty());
    // Still usable until control returns to the event loop...
    QVERIFY(folder);
    // Running only the pending DeferredDelete events deletes the old items here, without starting
    // an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // ...and gone afterwards, so repeated refreshes do not pile up old menus.
    QVERIFY(!folder);
}

void tst_CorvaneMenu::findItem()
{
    Corvane account(QStringLiteral("Menu"));
    QDomDocument document;
    account.buildMenu(
        rootOf(document, QStringLiteral("<menu><folder name='A'><folder name='B'><link name='Deep' "
                                        "url='deep'/></folder><link name='Mid' url='mid'/></folder>"
                                        "<link name='Top' url='top'/>"
                                        "<link name='Top' url='top'/></menu>")));

    // A multi-map is needed because two links share the name "Top".
    QMultiMap<QString, CorvaneLinkItem *> byName;
    // The lambda is stored in a std::function so it can call itself by reference for nested
    // folders.
    const std::function<void(const CorvaneFolderItem *)> collect =
        [&](const CorvaneFolderItem *folder) {
            const QList<CorvaneItem *> items = folder->items();
            for (CorvaneItem *item : items) {
                if (item->isFolder())
                    collect(static_cast<CorvaneFolderItem *>(item));
                else
                    byName.insert(item->name(), qobject_cast<CorvaneLinkItem *>(item));
            }
        };
    collect(account.rootFolder());
    // Deep, Mid and the two Top links give four entries; folders are not collected.
    QCOMPARE(byName.size(), 4);

    // Two links with the same name and URL still have their own identifiers.
    const QList<CorvaneLinkItem *> tops = byName.values(QStringLiteral("Top"));
    QCOMPARE(tops.size(), 2);
    QVERIFY(tops.at(0)->identifier() != tops.at(1)->identifier());

    for (CorvaneLinkItem *link : qAsConst(byName)) {
        QVERIFY(link->identifier().startsWith(QLatin1Char('{')));
        // Every link must be found again from the root by its own identifier.
        QCOMPARE(account.findItem(link->identifier(), account.rootFolder()), link);
    }

    CorvaneLinkItem *deep = byName.value(QStringLiteral("Deep"));
    auto *folderA = static_cast<CorvaneFolderItem *>(account.rootFolder()->items().at(0));
    // A search starting at folder A still reaches Deep, two levels down inside B.
    QCOMPARE(account.findItem(deep->identifier(), folderA), deep);
    // Top sits at the root, outside A, so a search that starts at A returns null.
    QCOMPARE(account.findItem(byName.value(QStringLiteral("Top"))->identifier(), folderA),
             static_cast<CorvaneLinkItem *>(nullptr));
    // Both an unknown identifier and an empty one return null instead of matching some item.
    QCOMPARE(account.findItem(QStringLiteral("{no-such-item}"), account.rootFolder()),
             static_cast<CorvaneLinkItem *>(nullptr));
    QCOMPARE(account.findItem(QString(), account.rootFolder()),
             static_cast<CorvaneLinkItem *>(nullptr));
}

// The GUI-less main creates a QCoreApplication, which the deferred-delete check needs to dispatch
// its posted events.
QTEST_GUILESS_MAIN(tst_CorvaneMenu)

#include "tst_corvanemenu.moc"
