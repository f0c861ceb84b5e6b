#include "fileserviceroutes.h"

#include "accountdirectory.h"
#include "formbody.h"
#include "sessioncookie.h"
#include "storefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QUrl>

#include <httplib.h>

#include <memory>

Q_LOGGING_CATEGORY(lcFileServiceRoutes, "FileServiceRoutes", QtWarningMsg)

const char FileServiceRoutes::PathPrefix[] = "/tqFileServices/";

namespace {

const char JsonContentType[] = "application/json;charset=UTF-8";

// Decodes each "/"-separated part on its own; false on a malformed escape.
bool decodedSegments(const std::string &raw, QStringList *segments)
{
    segments->clear();
    for (const QByteArray &part : QByteArray::fromStdString(raw).split('/')) {
        QString segment;
        if (!FormBody::decode(part, false, true, &segment))
            return false;
        segments->append(segment);
    }
    return true;
}

// Folder segments without the empty ones a doubled or trailing "/" leaves.
QStringList folderOf(const QStringList &segments)
{
    QStringList folder;
    for (const QString &segment : segments) {
        if (!segment.isEmpty())
            folder.append(segment);
    }
    return folder;
}

const char UploadPrefix[] = "tqfile/put/";

} // namespace

FileServiceRoutes::FileServiceRoutes(AccountDirectory &accounts, const SessionCookie &cookie)
    : accounts_(accounts), cookie_(cookie)
{}

void FileServiceRoutes::handle(const std::string &path, const httplib::Request &request,
                               const std::string &body, httplib::Response &response) const
{
    // Uploads post the file; everything else reads.
    const bool upload = path.rfind(UploadPrefix, 0) == 0;
    if (upload ? request.method != "POST" : request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", upload ? "POST" : "GET, HEAD");
        return fail(response, 405, upload ? QStringLiteral("use POST") : QStringLiteral("use GET"));
    }
    QStringList segments;
    if (!decodedSegments(path, &segments))
        return fail(response, 400, QStringLiteral("malformed path"));
    const std::optional<SessionTable::Session> session = cookie_.session(request);
    const std::optional<Fixture::User> user =
        session ? accounts_.user(session->cn) : std::optional<Fixture::User>();
    if (!user)
        return fail(response, 401, QStringLiteral("not signed in"));
    qCDebug(lcFileServiceRoutes) << "FileServiceRoutes::handle" << QString::fromStdString(path)
                                 << user->cn;

    const auto findStore = [&](const QString &id) -> std::optional<StoreFiles> {
        for (const Fixture::Store &store : user->stores) {
            if (store.id == id)
                return StoreFiles(store);
        }
        return std::nullopt;
    };
    const QString area = segments.value(0) + QLatin1Char('/') + segments.value(1);

    if (area == QLatin1String("tqstore/list") && folderOf(segments.mid(2)).isEmpty()) {
        QJsonArray stores;
        for (const Fixture::Store &store : user->stores) {
            QJsonObject entry = StoreFiles(store).storeEntry();
            entry.insert(QStringLiteral("id"), stores.size() + 1);
            stores.append(entry);
        }
        return sendJson(response, 200, QJsonDocument(stores));
    }
    if (area == QLatin1String("tqstore/options") && segments.size() == 3) {
        const std::optional<StoreFiles> store = findStore(segments.at(2));
        if (!store)
            return fail(response, 404, QStringLiteral("no such store"));
        return sendJson(response, 200, QJsonDocument(store->options()));
    }
    if (area == QLatin1String("tqdirectory/list")) {
        if (segments.size() <= 2 || (segments.size() == 3 && segments.at(2).isEmpty())) {
            QJsonArray roots;
            for (const Fixture::Store &store : user->stores) {
                QJsonObject entry = StoreFiles(store).rootEntry();
                entry.insert(QStringLiteral("id"), roots.size() + 1);
                roots.append(entry);
            }
            return sendJson(response, 200, QJsonDocument(roots));
        }
        const std::optional<StoreFiles> store = findStore(segments.at(2));
        if (!store)
            return fail(response, 404, QStringLiteral("no such store"));
        QJsonArray entries;
        switch (store->list(folderOf(segments.mid(3)), &entries)) {
        case StoreFiles::Status::Ok:
            return sendJson(response, 200, QJsonDocument(entries));
        case StoreFiles::Status::BadPath:
            return fail(response, 400, QStringLiteral("not a path in the store"));
        case StoreFiles::Status::NotFound:
            return fail(response, 404, QStringLiteral("no such folder"));
        }
    }
    if (segments.value(0) == QLatin1String("tqfile") && segments.size() >= 4) {
        const std::optional<StoreFiles> store = findStore(segments.at(2));
        if (!store)
            return fail(response, 404, QStringLiteral("no such store"));
        // The raw text after "tqfile/OPERATION/STORE/", for the rename separator.
        size_t restStart = 0;
        for (int i = 0; i < 3; ++i)
            restStart = path.find('/', restStart) + 1;
        return operation(segments.at(1), segments.mid(3), *store, path.substr(restStart), body,
                         response);
    }
    fail(response, 404, QStringLiteral("no such file-services request"));
}

void FileServiceRoutes::operation(const QString &name, const QStringList &segments,
                                  const StoreFiles &store, const std::string &rawRest,
                                  const std::string &body, httplib::Response &response) const
{
    // The last segment holds the name or names; the ones before it the folder.
    const QStringList folder = folderOf(segments.mid(0, segments.size() - 1));
    const QString last = segments.constLast();
    QJsonArray results;
    QJsonObject object;
    StoreFiles::Status status = StoreFiles::Status::Ok;
    bool isObject = false;

    if (name == QLatin1String("delete")) {
        status = store.remove(folder, last.split(QLatin1Char('|'), Qt::SkipEmptyParts), &results);
    } else if (name == QLatin1String("rename")) {
        // OLD:NEW, split at the first ":" as sent; a ":" inside a name comes encoded.
        const size_t colon = rawRest.find(':');
        if (colon == std::string::npos)
            return fail(response, 400, QStringLiteral("rename needs OLD:NEW"));
        QStringList left;
        QStringList right;
        if (!decodedSegments(rawRest.substr(0, colon), &left) ||
            !decodedSegments(rawRest.substr(colon + 1), &right) || right.size() != 1)
            return fail(response, 400, QStringLiteral("not a path in the store"));
        status = store.rename(folderOf(left.mid(0, left.size() - 1)), left.constLast(),
                              right.constFirst(), &results);
    } else if (name == QLatin1String("newfolder")) {
        status = store.newFolder(folder, last, &results);
    } else if (name == QLatin1String("newfile")) {
        status = store.newFile(folder, last, &results);
    } else if (name == QLatin1String("fileinfo")) {
        // Empty names are kept, so the answer has one element per name sent.
        status = store.fileInfo(folder, last.split(QLatin1Char('|')), &object);
        isObject = true;
    } else if (name == QLatin1String("put")) {
        status = store.put(folder, last, QByteArray::fromStdString(body), &results);
    } else if (name == QLatin1String("view") || name == QLatin1String("get")) {
        QString path;
        status = store.file(folder, last.section(QLatin1Char('|'), 0, 0), &path);
        if (status == StoreFiles::Status::Ok)
            return sendFile(path, name == QLatin1String("get"), response);
    } else {
        return fail(response, 404, QStringLiteral("no such file operation"));
    }

    switch (status) {
    case StoreFiles::Status::Ok:
        return sendJson(response, 200, isObject ? QJsonDocument(object) : QJsonDocument(results));
    case StoreFiles::Status::BadPath:
        return fail(response, 400, QStringLiteral("not a path in the store"));
    case StoreFiles::Status::NotFound:
        return fail(response, 404, QStringLiteral("no such folder or file"));
    }
}

void FileServiceRoutes::sendFile(const QString &path, bool download, httplib::Response &response)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return fail(response, 404, QStringLiteral("cannot read the file"));
    const QString fileName = QFileInfo(path).fileName();
    const std::string disposition = std::string(download ? "attachment" : "inline") +
                                    "; filename*=UTF-8''" +
                                    QUrl::toPercentEncoding(fileName).toStdString();
    response.set_header("Content-Disposition", disposition);
    response.set_header("Cache-Control", "no-store");
    const std::string mimeType =
        QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toStdString();
    // Streamed in pieces, so a large file is never held in memory whole.
    response.set_content_provider(size_t(file->size()), mimeType.c_str(),
                                  [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                      char buffer[64 * 1024];
                                      if (!file->seek(qint64(offset)))
                                          return false;
                                      const qint64 read = file->read(
                                          buffer, qint64(std::min(length, sizeof(buffer))));
                                      if (read <= 0)
                                          return false;
                                      sink.write(buffer, size_t(read));
                                      return true;
                                  });
}

void FileServiceRoutes::sendJson(httplib::Response &response, int status, const QJsonDocument &json)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json.toJson(QJsonDocument::Indented).toStdString(), JsonContentType);
}

void FileServiceRoutes::fail(httplib::Response &response, int status, const QString &message)
{
    sendJson(response, status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}));
}
