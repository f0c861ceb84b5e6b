/*
 * Creates one file in a writable local root, named by the first name in the decoded path. Its
 * extension selects a template among the application's resources. createNewFile writes the file
 * only where no entry exists yet. The answer is a one-entry name-to-success list.
 */
#include "fileservices/fsfilenewfilehandler.h"

#include "fileservices/fsfileutilities.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsresponse.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>

Q_LOGGING_CATEGORY(lcFSFileNewFileHandler, "FSFileNewFileHandler", QtWarningMsg)

namespace {

// Creates target with the given content; never opens a file that already exists
// (nor follows a link in its place), so an existing file is never emptied.
bool createNewFile(const QString &target, const QByteArray &content, bool fromTemplate)
{
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCDebug(lcFSFileNewFileHandler).noquote()
            << QStringLiteral("Cannot create %1: %2").arg(target, file.errorString());
        return false;
    }
    // A short write or a failed flush counts as failure, and the partial file is removed.
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    if (!written) {
        file.remove();
        return false;
    }
    // Only files filled from a template get owner and user read/write permissions set.
    if (fromTemplate) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                            QFile::WriteUser);
    }
    return true;
}

} // namespace

QString FSFileNewFileHandler::pattern(const QString &all, const QString &writable) const
{
    return fillPattern("^/tqFileServices/tqfile/newfile/(%1)(?:/(.*))", all, writable);
}

bool FSFileNewFileHandler::handle(Corvane *, const QRegExp &match, const FSRequest &,
                                  FSResponse *response)
{
    const FSLocalDeviceManager::Device device = devices()->device(match.cap(1));
    QStringList names;
    const QString dir = FSFileUtilities::splitPath(match.cap(2), &names);
    // Only the first name is used; any further "|" names are ignored.
    const QString fileName = names.value(0);
    if (!device || fileName.isEmpty())
        return false;

    // Templates are looked up by the extension exactly as written: "xlsx" has one,
    // "XLSX" does not.
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1);
    // A name without a dot uses the whole name as its extension: "notes" looks up
    // ":/templates/notes".
    const QString templatePath = QStringLiteral(":/templates/%1").arg(extension);

    bool created = false;
    // When the device marks the first name as ambiguous the target is empty, so nothing is created
    // and failure is reported.
    const QString target = device->ambiguousNames(dir, names).contains(0)
                               ? QString()
                               : device->writableFilePath(dir, fileName);
    if (!target.isEmpty()) {
        QFile templateFile(templatePath);
        // Without a readable template file the new file is created empty.
        if (QFileInfo(templatePath).isFile() && templateFile.open(QIODevice::ReadOnly))
            created = createNewFile(target, templateFile.readAll(), true);
        else
            created = createNewFile(target, QByteArray(), false);
    }
    QMap<QString, bool> results;
    results.insert(fileName, created);
    response->answerJson(FSFileUtilities::resultsToJson(results));
    return false;
}
