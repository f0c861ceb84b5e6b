#pragma once

#include <QMap>
#include <QString>

// The table of user-visible texts and product facts, looked up by key
// ("loginFailed", "applicationName", ...). Translatable texts go through the
// translator installed at the time of init(), under the context "ThisApplication".
class UiStrings
{
public:
    // (Re)fills the table; call again after installing a translator.
    static void init();

    // The text for key, or an empty string when the key is unknown. Fills the
    // table on first use when init() has not run yet.
    static QString text(const QString &key);

    static QMap<QString, QString> all();
};
