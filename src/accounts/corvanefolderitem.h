#pragma once

#include "accounts/corvanefolderiteminterface.h"

// A menu folder: its children in the order they were added, each owned by the folder.
class CorvaneFolderItem : public CorvaneFolderItemInterface
{
    Q_OBJECT

public:
    static const char *const DefaultIcon;

    // An empty icon becomes the folder icon.
    explicit CorvaneFolderItem(const QString &name, QObject *parent = nullptr,
                               const QString &icon = QString());

    // Takes ownership: the folder becomes the item's parent.
    void addItem(CorvaneItem *item) override;
    // Empties the folder. The old children are deleted once control returns to
    // the event loop, so a caller still holding one for the current event is safe.
    void clear() override;
    QList<CorvaneItem *> items() const override;

private:
    QList<CorvaneItem *> children_;
};
