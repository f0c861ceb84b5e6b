/*
 * Reads this host's DNS domain and its short host name, upper-cased, from Qt.
 */
#include "machineinfo.h"

#include <QHostInfo>
#include <QSysInfo>

QString MachineInfo::domainName()
{
    return QHostInfo::localDomainName();
}

QString MachineInfo::computerName()
{
    const QString host = QSysInfo::machineHostName();
    // For a host named "build7.example.net" this gives "BUILD7"; a name without a dot comes back
    // whole.
    return host.section(QLatin1Char('.'), 0, 0).toUpper();
}
