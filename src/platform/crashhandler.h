#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The agent's last word when it crashes. install() sets handlers for the fatal
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate stack. The
// handler writes a dump file with async-signal-safe calls only: the signal and
// its code, the faulting address, the registers, a backtrace of the crashing
// thread as module and offset, the agent's version and the process's memory map,
// but never the contents of memory, so no secret can leave through a report.
// It then starts the agent's own executable as a fresh process with
// "--crash-report <dump file>", which asks the user whether to send it, and ends
// the crashed process with the signal's default action. A crash inside the
// handler itself ends the process at once.
class CrashHandler
{
public:
    // The dump's base name: the executable's base name and its version, as
    // "korvel-orvix-1.1.3.7". Empty when version is not four numbers.
    static QString dumpName(const QString &executableBaseName, const QString &version);
    // "<tempDir>/<dumpName>-MM-DD-YYYY-hh-mm-ss.dmp" for the moment started; empty
    // when either is (a temporary folder that does not exist resolves to none).
    static QString dumpPath(const QString &tempDir, const QString &dumpName,
                            const QDateTime &started);

    // Installs the handlers for this process; the dump goes to dumpPath (the same
    // file for every crash of this run). False when the path is too long or the
    // handlers cannot be set.
    static bool install(const QString &dumpPath, const QString &version);
    // The dump path of the installed handler; empty before install().
    static QString installedDumpPath();

    // Crashes the calling process the way kind names ("segv", "abort", "fpe",
    // "bus", "ill"); does nothing for any other text. Only reached through the
    // environment of a test run, never from anything a page sends.
    static void crashForTesting(const QByteArray &kind);
};
