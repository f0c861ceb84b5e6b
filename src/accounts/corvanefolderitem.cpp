#include "corvanefolderitem.h"

const char *const CorvaneFolderItem::DefaultIcon = ":/images/folder_icon";

CorvaneFolderItem::CorvaneFolderItem(const QString &name, QObject *parent, const QString &icon)
    : CorvaneFolderItemInterface(name, icon.isEmpty() ? QString::fromLatin1(DefaultIcon) : icon,
                                 parent)
{}

void CorvaneFolderItem::addItem(CorvaneItem *item)
{
    if (!item)
        return;
    item->setParent(this);
    children_.append(item);
}

void CorvaneFolderItem::clear()
{
    // The menu is rebuilt on every refresh; without deleting the old tree each
    // refresh would leave a full copy of the menu behind.
    const QList<CorvaneItem *> old = children_;
    children_.clear();
    for (CorvaneItem *item : old)
        item->deleteLater();
}

QList<CorvaneItem *> CorvaneFolderItem::items() const
{
    return children_;
}
