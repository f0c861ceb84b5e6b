#pragma once

#include "accounts/corvaneitem.h"

// A menu link: the page to open, how to open it, and an identifier made here
// that the tray hands back to the account when the user picks the link.
class CorvaneLinkItem : public CorvaneItem
{
    Q_OBJECT

public:
    static const char *const DefaultIcon;

    // An empty icon becomes the default application icon.
    CorvaneLinkItem(const QString &name, const QString &link, bool forceBrowserWindow,
                    QObject *parent = nullptr, const QString &icon = QString());

    bool forceBrowserWindow() const override;
    QString link() const;
    // A new UUID in braces, unique per item; it stays inside the agent.
    QString identifier() const;

private:
    QString identifier_;
    bool forceBrowserWindow_;
    QString link_;
};
