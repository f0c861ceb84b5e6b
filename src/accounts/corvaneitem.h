#pragma once

#include <QObject>
#include <QString>

// One entry of an account's application menu: a folder or a link. The tray
// renders the tree; the account session opens a link by its identifier.
class CorvaneItem : public QObject
{
    Q_OBJECT

public:
    CorvaneItem(const QString &name, const QString &icon, QObject *parent = nullptr);

    virtual QString name() const;
    // A resource path (":/images/...") or a URL as the server sent it.
    virtual QString icon() const;
    virtual bool isFolder() const;
    virtual bool forceBrowserWindow() const;

private:
    QString name_;
    QString icon_;
};
