#pragma once

#include <QString>

// The per-user data directory of the agent, shared by every subsystem that
// keeps files: ~/.local/share/Korvel/Korvel Orvix/ (with XDG_DATA_HOME honoured).
class AppPaths
{
public:
    // Absolute, created with all parents, ending with "/". Computed once per process.
    static QString appDataPath();

    // appDataPath() + "settings.ini".
    static QString settingsFilePath();
};
