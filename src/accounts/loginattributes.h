#pragma once

#include <QMap>
#include <QString>

// The login attributes a server asks for, by name. The flag is true for an
// "authorization" attribute (a secret such as the password) and false for an
// "identification" attribute (such as the user name "cn").
using LoginAttributes = QMap<QString, bool>;
