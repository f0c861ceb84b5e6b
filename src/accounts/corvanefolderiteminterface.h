#pragma once

#include "accounts/corvaneitem.h"

#include <QList>

// The operations every menu folder offers: adding, clearing and listing its children.
class CorvaneFolderItemInterface : public CorvaneItem
{
    Q_OBJECT

public:
    CorvaneFolderItemInterface(const QString &name, const QString &icon, QObject *parent = nullptr)
        : CorvaneItem(name, icon, parent)
    {}

    bool isFolder() const override { return true; }

    virtual void addItem(CorvaneItem *item) = 0;
    virtual void clear() = 0;
    virtual QList<CorvaneItem *> items() const = 0;
};
