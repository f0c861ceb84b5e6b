/*
 * Link entry: an empty icon becomes the default application icon, and a fresh UUID identifier is
 * fixed when the item is built.
 */
#include "corvanelinkitem.h"

#include <QUuid>

const char *const CorvaneLinkItem::DefaultIcon = ":/images/default_app_icon";

CorvaneLinkItem::CorvaneLinkItem(const QString &name, const QString &link, bool forceBrowserWindow,
                                 QObject *parent, const QString &icon)
    : CorvaneItem(name, icon.isEmpty() ? QString::fromLatin1(DefaultIcon) : icon, parent)
    , identifier_(QUuid::createUuid().toString())
    , forceBrowserWindow_(forceBrowserWindow)
    , link_(link)
{}

bool CorvaneLinkItem::forceBrowserWindow() const
{
    return forceBrowserWindow_;
}

QString CorvaneLinkItem::link() const
{
    return link_;
}

QString CorvaneLinkItem::identifier() const
{
    return identifier_;
}
