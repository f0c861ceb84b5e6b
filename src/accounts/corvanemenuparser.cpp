/*
 * Builds a menu tree from DOM elements by mutual recursion. parseChildren walks the direct child
 * elements and dispatches on tag to parseFolder or parseLink. parseFolder creates a folder, fills
 * it through parseChildren, then adds it to its parent; parseLink adds a leaf link. Names go
 * through sanitizeMenuName before the empty check, so a name made only of a comment counts as
 * missing.
 */
#include "corvanemenuparser.h"

#include "accounts/corvanefolderitem.h"
#include "accounts/corvanelinkitem.h"

#include <QDomElement>
#include <QUrl>

namespace {
const QString FolderTag = QStringLiteral("folder");
const QString LinkTag = QStringLiteral("link");
} // namespace

void CorvaneMenuParser::parseChildren(const QDomElement &element, CorvaneFolderItem *parent)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // The tag comparison is case-sensitive, so "Folder" or "LINK" is skipped like any other
        // tag. Only direct children are visited here.
        if (child.tagName() == FolderTag)
            parseFolder(child, parent);
        else if (child.tagName() == LinkTag)
            parseLink(child, parent);
    }
}

void CorvaneMenuParser::parseFolder(const QDomElement &element, CorvaneFolderItem *parent)
{
    const QString name = sanitizeMenuName(element.attribute(QStringLiteral("name")));
    if (name.isEmpty())
        return;
    auto *folder = new CorvaneFolderItem(name);
    parseChildren(element, folder);
    parent->addItem(folder);
}

void CorvaneMenuParser::parseLink(const QDomElement &element, CorvaneFolderItem *parent)
{
    const QString name = sanitizeMenuName(element.attribute(QStringLiteral("name")));
    const QString url = element.attribute(QStringLiteral("url"));
    const QString icon = element.attribute(QStringLiteral("image"));
    // Any casing of "true" turns this on; a missing or different value leaves it off.
    const bool forceBrowserWindow =
        element.attribute(QStringLiteral("forceBrowserWindow")).toLower() == QLatin1String("true");
    if (name.isEmpty() || url.isEmpty() ||
        url.contains(QLatin1String("dologout"), Qt::CaseInsensitive))
        return;
    parent->addItem(new CorvaneLinkItem(name, url, forceBrowserWindow, nullptr, icon));
}

QString CorvaneMenuParser::sanitizeMenuName(const QString &text)
{
    QString name = QUrl::fromPercentEncoding(text.toUtf8());
    // Example: "Mail%20<!--x-->" decodes to "Mail <!--x-->". start is 5, "-->" is found at 10, and
    // 10 + 3 - 5 = 8 characters are removed, leaving "Mail " with its space. An unclosed "<!--"
    // stays in place.
    const int start = name.indexOf(QLatin1String("<!--"));
    if (start >= 0) {
        const int end = name.indexOf(QLatin1String("-->"), start);
        if (end >= 0)
            name.remove(start, end + 3 - start);
    }
    return name;
}

CorvaneLinkItem *CorvaneMenuParser::findItem(const QString &identifier,
                                             const CorvaneFolderItem *folder)
{
    if (!folder)
        return nullptr;
    const QList<CorvaneItem *> children = folder->items();
    for (CorvaneItem *child : children) {
        // The first match in document order wins, and a folder's contents are searched before its
        // later siblings.
        if (child->isFolder()) {
            if (CorvaneLinkItem *found =
                    findItem(identifier, static_cast<CorvaneFolderItem *>(child)))
                return found;
        } else if (auto *link = qobject_cast<CorvaneLinkItem *>(child)) {
            if (link->identifier() == identifier)
                return link;
        }
    }
    return nullptr;
}
