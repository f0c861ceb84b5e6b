#pragma once

#include <QLoggingCategory>

// Sets up the agent's log output in one place: every class has its own category,
// named after the class, whose default threshold is warning; trace lines are
// debug lines. QT_LOGGING_RULES="*.debug=true" shows them all.
class Logging
{
public:
    // Installs the message pattern (time, thread, level, category, message).
    static void install();

    // The pattern install() sets, for tests and tools that print the same way.
    static const char *messagePattern();
};
