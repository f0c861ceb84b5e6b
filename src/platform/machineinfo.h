#pragma once

#include <QString>

// Names of this computer as the server's login attributes want them.
class MachineInfo
{
public:
    // The DNS domain this host belongs to; empty when it belongs to none.
    static QString domainName();

    // The short host name (first label of the host name), upper-case.
    static QString computerName();
};
