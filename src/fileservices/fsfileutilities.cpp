/*
 * Implements the shared path decoding, result JSON, server URL and transfer helpers. Each copy
 * call builds a worker that writes into a heap result buffer. runTransfer runs that worker on a
 * QThread local to the call and blocks until the thread ends. An empty answer is replaced by an
 * all-failed list, and started and finished events are raised on the shared eventer. uploadFile is
 * copyLocalToRemote for one file, with its single record read back.
 */
#include "fileservices/fsfileutilities.h"

#include "fileservices/copylocallocalworker.h"
#include "fileservices/copylocalremoteworker.h"
#include "fileservices/copyremotelocalworker.h"
#include "fileservices/fsfileutilitieseventer.h"
#include "fileservices/fsjson.h"
#include "fileservices/fslocaldevice.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <memory>

Q_LOGGING_CATEGORY(lcFSFileUtilities, "FSFileUtilities", QtWarningMsg)

namespace {

QString splitAtLastSlash(const QString &path, QStringList *names, Qt::SplitBehavior behavior)
{
    // The text is decoded before the split, so an escaped "%2F" splits like "/"; handlers that
    // must keep it inside a name decode their parts themselves.
    const QString decoded = FSFileUtilities::decodePathText(path);
    const int slash = decoded.lastIndexOf(QLatin1Char('/'));
    const QString nameList = slash < 0 ? decoded : decoded.mid(slash + 1);
    // Example: for "d/a||b|", SkipEmptyParts gives a and b, while KeepEmptyParts gives a, "", b
    // and "".
    if (names)
        *names = nameList.split(QLatin1Char('|'), behavior);
    // "x/y/a|b" returns "x/y"; "a|b" returns an empty directory.
    return slash < 0 ? QString() : decoded.left(slash);
}

} // namespace

QString FSFileUtilities::splitPath(const QString &path, QStringList *names)
{
    return splitAtLastSlash(path, names, Qt::SkipEmptyParts);
}

QString FSFileUtilities::splitPathKeepEmpty(const QString &path, QStringList *names)
{
    return splitAtLastSlash(path, names, Qt::KeepEmptyParts);
}

QString FSFileUtilities::decodePathText(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QByteArray FSFileUtilities::resultsToJson(const QMap<QString, bool> &results)
{
    QJsonArray array;
    // QMap iterates by key, so the records come sorted by name and a duplicate name appears once.
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), it.key());
        entry.insert(QStringLiteral("success"), it.value());
        array.append(entry);
    }
    return FSJson::toText(array);
}

QMap<QString, bool> FSFileUtilities::resultsFromJson(const QByteArray &json)
{
    QMap<QString, bool> results;
    // Text that is not a JSON array yields an empty map; a missing or non-bool success reads as
    // false.
    const QJsonArray records = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &record : records) {
        const QJsonObject entry = record.toObject();
        results.insert(entry.value(QStringLiteral("name")).toString(),
                       entry.value(QStringLiteral("success")).toBool());
    }
    return results;
}

QString FSFileUtilities::serverFolderUrl(const QUrl &requestUrl, const QString &operation,
                                         const QString &store, const QString &folder)
{
    if (!FSLocalDevice::isValidName(store))
        return QString();
    QByteArray path =
        "/tqFileServices/tqfile/" + operation.toUtf8() + '/' + QUrl::toPercentEncoding(store) + '/';
    // Empty segments are skipped, so the folder "a//b/" yields the path segments "a/b/".
    const QStringList segments = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        if (!FSLocalDevice::isValidName(segment))
            return QString();
        path += QUrl::toPercentEncoding(segment) + '/';
    }
    // Only the scheme, host and port are kept; the path is replaced next.
    QUrl url = requestUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    url.setPath(QString::fromLatin1(path), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString FSFileUtilities::uniqueName(const QString &dir, const QString &name)
{
    // The number goes before the first dot: "a.tar.gz" gives "a (1).tar.gz" and "readme" gives
    // "readme (1)".
    const int dot = name.indexOf(QLatin1Char('.'));
    const int insertAt = dot < 0 ? name.size() : dot;
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    for (int n = 1;; ++n) {
        QString candidate = name;
        candidate.insert(insertAt, QStringLiteral(" (%1)").arg(n));
        const QString full = base + candidate;
        const QFileInfo info(full);
        // exists() follows links but isSymLink() does not, so a dangling link counts as taken; the
        // loop ends only on a free path.
        if (!info.exists() && !info.isSymLink())
            return full;
    }
}

QByteArray FSFileUtilities::runTransfer(CopyWorker *worker, const QStringList &names,
                                        QByteArray *result)
{
    qCDebug(lcFSFileUtilities).noquote()
        << QStringLiteral("Transfer of %1 file(s)").arg(names.size());
    FSFileUtilitiesEventer *eventer = FSFileUtilitiesEventer::instance();
    eventer->raiseStartedTransfer(worker->source(), worker);
    QThread thread;
    thread.setObjectName(QStringLiteral("CopyWorker"));
    // The worker is moved to the thread before start, so doWork runs there once started is
    // emitted.
    QObject::connect(&thread, &QThread::started, worker, &CopyWorker::doWork);
    worker->moveToThread(&thread);
    thread.start(QThread::InheritPriority);
    // An empty answer is replaced by a list that marks every distinct name failed, so callers
    // still get a record for each name.
    if (!thread.wait() || result->isEmpty()) {
        QMap<QString, bool> failed;
        for (const QString &name : names)
            failed.insert(name, false);
        *result = resultsToJson(failed);
    }
    // The worker is on the application's thread now (or, when the thread never
    // ran it, still ours); either way deleteLater is safe.
    worker->deleteLater();
    eventer->raiseTransferFinished();
    return *result;
}

QByteArray FSFileUtilities::copyLocalToLocal(const QString &sourceDir, const QStringList &names,
                                             const QString &destinationDir, bool move)
{
    // The worker writes its answer here, and runTransfer reads it only after waiting for the
    // thread.
    auto result = std::make_unique<QByteArray>();
    return runTransfer(
        new CopyLocalLocalWorker(sourceDir, names, destinationDir, move, result.get()), names,
        result.get());
}

QByteArray FSFileUtilities::copyLocalToRemote(const FSTransferAccess &access,
                                              const QString &sourceDir, const QStringList &names,
                                              const QString &destinationUrl, bool move)
{
    auto result = std::make_unique<QByteArray>();
    return runTransfer(
        new CopyLocalRemoteWorker(access, sourceDir, names, destinationUrl, move, result.get()),
        names, result.get());
}

QByteArray FSFileUtilities::copyRemoteToLocal(const FSTransferAccess &access,
                                              const QString &sourceUrl, const QStringList &names,
                                              const QString &destinationDir, bool move)
{
    auto result = std::make_unique<QByteArray>();
    return runTransfer(
        new CopyRemoteLocalWorker(access, sourceUrl, names, destinationDir, move, result.get()),
        names, result.get());
}

bool FSFileUtilities::uploadFile(const FSTransferAccess &access, const QString &localFile,
                                 const QString &uploadUrl)
{
    const QFileInfo info(localFile);
    const QByteArray answer = copyLocalToRemote(access, info.canonicalPath(),
                                                QStringList{info.fileName()}, uploadUrl, false);
    const QJsonArray records = QJsonDocument::fromJson(answer).array();
    // Success needs exactly one record with success true; an unparsable answer counts as failure.
    return records.size() == 1 &&
           records.at(0).toObject().value(QStringLiteral("success")).toBool();
}
