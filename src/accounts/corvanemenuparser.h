#pragma once

#include <QString>

class CorvaneFolderItem;
class CorvaneLinkItem;
class QDomElement;

// Turns the "menu" element of a getMenu answer into a tree of folders and links.
//
//   <menu>
//     <folder name="Office">
//       <link name="Mail" url="https://..." image="https://.../mail.png"
//       forceBrowserWindow="false"/>
//     </folder>
//   </menu>
//
// Elements with other tags are ignored. Names arrive percent-encoded and may
// carry an HTML comment, which is not shown.
class CorvaneMenuParser
{
public:
    // Adds the folders and links below element to parent, in document order.
    static void parseChildren(const QDomElement &element, CorvaneFolderItem *parent);
    // A folder without a name is dropped with everything inside it.
    static void parseFolder(const QDomElement &element, CorvaneFolderItem *parent);
    // A link needs a name and a URL; sign-out links are never offered in the menu.
    static void parseLink(const QDomElement &element, CorvaneFolderItem *parent);

    // Percent-decodes the text and removes the first "<!-- ... -->" from it.
    static QString sanitizeMenuName(const QString &text);

    // Depth-first search below folder for the link with that identifier.
    static CorvaneLinkItem *findItem(const QString &identifier, const CorvaneFolderItem *folder);
};
