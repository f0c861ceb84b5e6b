#pragma once

#include <QAction>
#include <QString>

// The tray's "Open ..." item of one configured server.
class ConfiguredHostAction : public QAction
{
    Q_OBJECT

public:
    ConfiguredHostAction(const QString &host, QObject *parent = nullptr);

    // The configured server's name, the key of the registry's table.
    QString host() const { return host_; }

private:
    QString host_;
};
