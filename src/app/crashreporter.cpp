/*
 * Runs the report for one dump file. start() checks that the dump opens and is at most
 * MaxDumpBytes, then shows a Yes/No question; answer() receives the choice. On Yes the dump is
 * read again, gzip-compressed into compressedPath() and passed to a DumpFileUploader whose done()
 * ends the report. Each path through start() or answer() emits finished once: false only when the
 * dump cannot be read at start, true otherwise, even if compressing or sending fails.
 */
#include "app/crashreporter.h"

#include "app/dumpfileuploader.h"
#include "platform/gzipfile.h"
#include "platform/uistrings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

Q_LOGGING_CATEGORY(lcCrashReporter, "CrashReporter", QtWarningMsg)

const char CrashReporter::EndpointKey[] = "crashReports/url";
const char CrashReporter::DefaultEndpoint[] = "https://crashreports.korvel.example/upload";

namespace {

// A dump holds the map and a backtrace, a few hundred kilobytes; anything far
// larger is not one of ours.
const qint64 MaxDumpBytes = 64 * 1024 * 1024;

} // namespace

CrashReporter::CrashReporter(const QString &dumpPath, QObject *parent)
    : QObject(parent), dumpPath_(dumpPath)
{}

QUrl CrashReporter::endpoint()
{
    // User-scope native settings, under the organisation and application names that UiStrings
    // supplies.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             UiStrings::text(QStringLiteral("organizationName")),
                             UiStrings::text(QStringLiteral("applicationName")));
    // Without the key the default endpoint is used; the value is read again on every call.
    return QUrl(
        settings.value(QLatin1String(EndpointKey), QLatin1String(DefaultEndpoint)).toString());
}

QString CrashReporter::compressedPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
           QStringLiteral("/exception.gz");
}

QString CrashReporter::announcedName(const QString &dumpPath)
{
    // For "/tmp/crash.dmp" the last dot is at "." before "dmp", giving "/tmp/crash.gz"; a path
    // with no dot just gains ".gz".
    const int dot = dumpPath.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? dumpPath : dumpPath.left(dot)) + QStringLiteral(".gz");
}

QString CrashReporter::questionText(const QString &dumpPath)
{
    // %1 becomes the dump's path and %2 the organisation name; the "exceptionFilter" context
    // selects the translation.
    return QCoreApplication::translate(
               "exceptionFilter",
               "The application has encountered a problem and will be closed.\n\nA memory dump "
               "file has been created at\n%1.\n\nThe information in this file is anonymous and "
               "will be treated as confidential.\n\nSend this file to %2?")
        .arg(dumpPath, UiStrings::text(QStringLiteral("organizationName")));
}

void CrashReporter::start()
{
    QFile dump(dumpPath_);
    // A dump larger than 64 MiB is handled like one that cannot be opened.
    if (!dump.open(QIODevice::ReadOnly) || dump.size() > MaxDumpBytes) {
        fprintf(stderr, "korvel-orvix: cannot read the crash dump %s\n",
                QFile::encodeName(dumpPath_).constData());
        emit finished(false);
        return;
    }
    question_ =
        new QMessageBox(QMessageBox::Critical, UiStrings::text(QStringLiteral("applicationName")),
                        questionText(dumpPath_), QMessageBox::Yes | QMessageBox::No);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    // Any answer other than Yes, including closing the box, counts as keeping the dump.
    connect(question_, &QMessageBox::finished, this,
            [this](int result) { answer(result == QMessageBox::Yes); });
    question_->open();
}

void CrashReporter::answer(bool send)
{
    if (question_) {
        // Disconnecting first stops close() from firing finished again and calling answer a second
        // time.
        question_->disconnect(this);
        question_->close();
    }
    if (!send) {
        qCDebug(lcCrashReporter) << "The user keeps the dump";
        emit finished(true);
        return;
    }
    // After the question nothing more is said: a report that cannot be compressed
    // or sent is dropped quietly.
    QFile dump(dumpPath_);
    // The read is capped at MaxDumpBytes again, because the file may have grown since start()
    // checked it.
    const QByteArray content =
        dump.open(QIODevice::ReadOnly) ? dump.read(MaxDumpBytes) : QByteArray();
    const QString compressed = compressedPath();
    if (!GzipFile::write(compressed, content)) {
        qCDebug(lcCrashReporter) << "Could not compress the dump";
        emit finished(true);
        return;
    }
    auto *uploader = new DumpFileUploader(compressed, announcedName(dumpPath_), endpoint(), this);
    // The uploader sends done() from one of its own slots, so it is only deleted later, not on the
    // spot.
    connect(uploader, &DumpFileUploader::done, this, [this, uploader] {
        uploader->deleteLater();
        emit finished(true);
    });
    uploader->upload();
}
