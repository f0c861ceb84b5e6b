/*
 * Plain menu entry: returns its name and icon as stored, and reports neither a folder nor a forced
 * browser window unless overridden.
 */
#include "corvaneitem.h"

CorvaneItem::CorvaneItem(const QString &name, const QString &icon, QObject *parent)
    : QObject(parent), name_(name), icon_(icon)
{}

QString CorvaneItem::name() const
{
    return name_;
}

QString CorvaneItem::icon() const
{
    return icon_;
}

bool CorvaneItem::isFolder() const
{
    return false;
}

bool CorvaneItem::forceBrowserWindow() const
{
    return false;
}
