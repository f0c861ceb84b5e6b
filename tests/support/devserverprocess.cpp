/*
 * Runs the dev server as a child process on a port it picks itself, and learns the server's
 * address from the first line it prints. start() clears earlier state, launches the program, then
 * reads one line with nextLine() and matches it against the announcement pattern. On any failure,
 * fail() records the reason, adds the exit code and error output, and stops the server. url_ and
 * error_ hold what start() learned, for url(), address() and errorString().
 */
#include "devserverprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace {

// Generous: the server starts in well under a second, but test machines are
// shared and slow ones must not fail a test for it.
const int StartTimeoutMs = 20000;
// stop() can wait this long twice, once after terminate and once after kill, so a stuck server can
// hold the caller for up to 20 seconds.
const int StopTimeoutMs = 10000;

} // namespace

DevServerProcess::~DevServerProcess()
{
    stop();
}

bool DevServerProcess::start(const QString &fixture, const QStringList &arguments)
{
    // Ending any earlier server first lets one object be started again without two servers sharing
    // process_.
    stop();
    url_.clear();
    error_.clear();
    const QString program = qEnvironmentVariable("ORVIX_DEVSERVER");
    if (program.isEmpty()) {
        error_ = QStringLiteral("ORVIX_DEVSERVER is not set");
        return false;
    }
    process_.setProgram(program);
    // With "--port 0" the port is unknown until the server announces it, which is why the address
    // is read back from its output.
    process_.setArguments(QStringList{QStringLiteral("--fixture"), fixture,
                                      QStringLiteral("--port"), QStringLiteral("0")} +
                          arguments);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(StartTimeoutMs)) {
        fail(QStringLiteral("%1 did not start: %2").arg(program, process_.errorString()));
        return false;
    }

    const QString line = nextLine();
    static const QRegularExpression ready(
        QStringLiteral("^listening on (https?://127\\.\\d+\\.\\d+\\.\\d+:\\d+/)$"));
    const QRegularExpressionMatch match = ready.match(line);
    if (!match.hasMatch()) {
        fail(line.isEmpty() ? QStringLiteral("no \"listening on\" line")
                            : QStringLiteral("unexpected first line \"%1\"").arg(line));
        return false;
    }
    url_ = QUrl(match.captured(1));
    return true;
}

void DevServerProcess::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(StopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(StopTimeoutMs);
    }
}

QUrl DevServerProcess::url(const QString &path) const
{
    return path.isEmpty() ? url_ : url_.resolved(QUrl(path));
}

QString DevServerProcess::address() const
{
    QString text = url_.toString();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString DevServerProcess::nextLine()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!process_.canReadLine()) {
        // One deadline covers the whole wait, so several partial chunks share a single
        // StartTimeoutMs budget. waitForReadyRead also returns false when the process has ended.
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
            return QString();
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
}

void DevServerProcess::fail(const QString &reason)
{
    error_ = reason;
    // Let a server that is ending finish writing, so its message is complete.
    if (process_.state() != QProcess::NotRunning)
        process_.waitForFinished(1000);
    // An exit code is added only for a process that started and then ended normally, not for one
    // that crashed or never ran.
    if (process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
        process_.error() != QProcess::FailedToStart)
        error_ += QStringLiteral("; exit code %1").arg(process_.exitCode());
    const QString errors = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    if (!errors.isEmpty())
        error_ += QStringLiteral("; error output: ") + errors;
    stop();
}
