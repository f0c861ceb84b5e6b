#include "fileservices/fsfileviewlocalhandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcFSFileViewLocalHandler, "FSFileViewLocalHandler", QtWarningMsg)

namespace {

QMutex openerMutex;
FSFileViewLocalHandler::Opener installedOpener;

// The desktop is asked from the application's thread; the answer to the page does
// not wait for the application to start.
void openWithDesktop(const QUrl &url)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

} // namespace

// A page may ask to open any file of a root, but opening must never run a
// program: the desktop would start an executable, a script or a launcher
// instead of showing it. Folders open in the file manager.
bool FSFileViewLocalHandler::wouldRunAProgram(const QFileInfo &info)
{
    if (info.isDir())
        return false;
    static const char *const programTypes[] = {
        "application/x-desktop",           "application/x-executable",
        "application/x-sharedlib",         "application/x-shellscript",
        "application/x-ms-dos-executable", "application/x-msi",
        "application/x-msdownload",        "application/vnd.microsoft.portable-executable",
        "application/x-java-archive",      "application/x-ms-shortcut",
    };
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(info);
    for (const char *name : programTypes) {
        if (type.inherits(QLatin1String(name)))
            return true;
    }
    // A file marked executable runs when its type says nothing else: unknown
    // contents, or text (a script without a "#!" line). Drives that mark every
    // file executable (FAT, NTFS, shares) still open their documents.
    return info.isExecutable() && (type.isDefault() || type.inherits(QStringLiteral("text/plain")));
}

void FSFileViewLocalHandler::setOpener(Opener opener)
{
    QMutexLocker locker(&openerMutex);
    installedOpener = std::move(opener);
}

QString FSFileViewLocalHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/view/(%1)(?:/(.*))", all, writable);
}

bool FSFileViewLocalHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                    FSResponse *response)
{
    qCDebug(lcFSFileViewLocalHandler).noquote() << QStringLiteral("Handling: %1").arg(match.cap(0));
    const FSLocalDeviceManager::Device device = devices()->device(match.cap(1));
    if (!device)
        return false;
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(match.cap(2), &names);
    const QSet<int> ambiguous = device->ambiguousNames(dir, names);

    Opener opener;
    {
        QMutexLocker locker(&openerMutex);
        opener = installedOpener;
    }
    if (!opener)
        opener = openWithDesktop;

    // Whether the desktop manages to open an existing entry is not known here; the
    // page is told that it was asked to.
    // One request opens each file once, and only a few at all: a page cannot make
    // the desktop start hundreds of applications.
    QMap<QString, bool> results;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (results.contains(name))
            continue;
        const QString path = ambiguous.contains(i) || results.size() >= MaxNames
                                 ? QString()
                                 : device->filePath(dir, name);
        const QFileInfo info(path);
        bool exists = !path.isEmpty() && info.exists();
        if (exists && wouldRunAProgram(info)) {
            qCWarning(lcFSFileViewLocalHandler).noquote()
                << QStringLiteral("Not opening %1: it would run a program").arg(name);
            exists = false;
        }
        if (exists) {
            const QString cleanPath = QDir::cleanPath(path);
            qCDebug(lcFSFileViewLocalHandler).noquote()
                << QStringLiteral("Opening File %1").arg(cleanPath);
            opener(QUrl::fromLocalFile(cleanPath));
        }
        results.insert(name, exists);
    }
    const QByteArray json = FSFileUtilities::resultsToJson(results);
    qCDebug(lcFSFileViewLocalHandler).noquote()
        << QStringLiteral("Returing View Result: %1").arg(QString::fromUtf8(json));
    response->answerJson(json);
    return false;
}
