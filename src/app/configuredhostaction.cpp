/*
 * Makes the "Open <host>" action, doubling each '&' so that none becomes a shortcut mnemonic.
 */
#include "configuredhostaction.h"

ConfiguredHostAction::ConfiguredHostAction(const QString &host, QObject *parent)
    : QAction(tr("Open %1").arg(QString(host).replace(QLatin1Char('&'), QLatin1String("&&"))),
              parent)
    , host_(host)
{}
