#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QMessageBox>

// The second half of a crash, in a fresh process of the agent started as
// "korvel-orvix --crash-report <dump file>": tells the user where the dump is and
// asks whether to send it. On Yes the dump is compressed into "exception.gz" in
// the temporary folder and posted to the crash-report endpoint; on No nothing
// leaves the machine and the dump stays where it is.
class CrashReporter : public QObject
{
    Q_OBJECT

public:
    // The native setting that holds the endpoint, and its default.
    static const char EndpointKey[];
    static const char DefaultEndpoint[];

    explicit CrashReporter(const QString &dumpPath, QObject *parent = nullptr);

    // The endpoint from the native settings.
    static QUrl endpoint();
    // "<temporary folder>/exception.gz".
    static QString compressedPath();
    // The name the upload announces: the dump path with everything from its last
    // "." replaced by ".gz".
    static QString announcedName(const QString &dumpPath);
    // The question, translated.
    static QString questionText(const QString &dumpPath);

    // Shows the question, or, when the dump cannot be read, says so on standard
    // error and finishes with a failure at once.
    void start();
    // The open question; null before start() and after the answer.
    QMessageBox *question() const { return question_; }

signals:
    // The whole report is over; ok is false when the dump could not be read.
    void finished(bool ok);

public slots:
    void answer(bool send);

private:
    QString dumpPath_;
    QPointer<QMessageBox> question_;
};
