#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// corvane-devserver (the program named by ORVIX_DEVSERVER) on an ephemeral
// loopback port, for the life of this object: terminated, and killed if it does
// not end, when the object goes.
//
// The server's error output is kept here and never reaches the test's own: a
// server left behind by a crashed test must not keep the test runner waiting for
// that output to close. When a start fails, errorString() carries it.
class DevServerProcess
{
public:
    DevServerProcess() = default;
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    // Runs "--fixture FIXTURE --port 0" followed by ARGUMENTS and waits until the
    // server's first line, "listening on <url>", has come. False when the program
    // did not start, ended or printed something else first.
    bool start(const QString &fixture, const QStringList &arguments = QStringList());

    // Ends the server (SIGTERM, then SIGKILL) and waits for it; nothing when it
    // is not running.
    void stop();

    // The address the server announced (with its trailing "/"), or PATH resolved
    // against it.
    QUrl url(const QString &path = QString()) const;
    // The address as a configured host holds it: without the trailing "/".
    QString address() const;

    // The next line on the server's standard output; empty when none comes in time.
    QString nextLine();

    // Why the last start failed, with what the server wrote on its error output.
    QString errorString() const { return error_; }

    // The running server, for its process id, exit code and error output.
    QProcess &process() { return process_; }

private:
    void fail(const QString &reason);

    QProcess process_;
    QUrl url_;
    QString error_;
};
