/*
 * Answers the file-service requests on the signed-in user's stores. The path below the prefix is
 * split at "/" and each segment is decoded, the session cookie gives the user, and the third
 * segment picks one of that user's stores by id, while StoreFiles does the listing, changes and
 * file access. handle() serves requests whose body was already read, and upload() streams posts
 * below tqfile/put/ straight from the reader. A shared transfer mode can make transfers slow,
 * failing or cut off halfway, and counts of uploads, downloads and deletes feed transferCounts().
 * Every answer is indented JSON marked no-store, with errors given as {"error": message}.
 */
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

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcFileServiceRoutes, "FileServiceRoutes", QtWarningMsg)

const char FileServiceRoutes::PathPrefix[] = "/tqFileServices/";

namespace {

const char JsonContentType[] = "application/json;charset=UTF-8";

// Decodes each "/"-separated part on its own; false on a malformed escape.
bool decodedSegments(const std::string &raw, QStringList *segments)
{
    // Empty parts are kept, so "a//b/" gives "a", "", "b", "".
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

// The first of the user's stores with that id, or nothing when the user has none.
std::optional<StoreFiles> storeOf(const Fixture::User &user, const QString &id)
{
    for (const Fixture::Store &store : user.stores) {
        if (store.id == id)
            return StoreFiles(store);
    }
    return std::nullopt;
}

// The pieces and pauses of the slow transfer mode: about 1 MiB a second.
const size_t SlowPieceBytes = 16 * 1024;
const int SlowPauseMs = 15;

// A name's position is the value kept in mode_, which is cast to Mode when used.
const char *const ModeNames[] = {"normal", "slow", "fail", "fail-put", "fail-delete", "cutoff"};

} // namespace

// Empty when there is no session, or when the session's cn matches no account.
std::optional<Fixture::User> FileServiceRoutes::signedInUser(const httplib::Request &request) const
{
    const std::optional<SessionTable::Session> session = cookie_.session(request);
    return session ? accounts_.user(session->cn) : std::optional<Fixture::User>();
}

bool FileServiceRoutes::isUpload(const std::string &path)
{
    return path.rfind(UploadPrefix, 0) == 0;
}

// An unknown name returns false and leaves the mode as it was.
bool FileServiceRoutes::setTransferMode(const QString &mode)
{
    for (size_t i = 0; i < sizeof(ModeNames) / sizeof(ModeNames[0]); ++i) {
        if (mode == QLatin1String(ModeNames[i])) {
            mode_ = int(i);
            return true;
        }
    }
    return false;
}

QString FileServiceRoutes::transferMode() const
{
    return QLatin1String(ModeNames[mode_]);
}

QJsonObject FileServiceRoutes::transferCounts() const
{
    return QJsonObject{{QStringLiteral("uploads"), int(uploads_)},
                       {QStringLiteral("downloads"), int(downloads_)},
                       {QStringLiteral("deletes"), int(deletes_)}};
}

// The path is tqfile, put, store id, folder segments, then the file name, so fewer than four
// segments cannot name a file. Each refusal below drains the body before answering.
void FileServiceRoutes::upload(const std::string &path, const httplib::Request &request,
                               const httplib::ContentReader &reader,
                               httplib::Response &response) const
{
    // Whatever the answer, the body is read: the connection stays usable.
    const auto drain = [&reader] {
        return reader([](const char *, size_t) { return true; });
    };
    QStringList segments;
    if (!decodedSegments(path, &segments) || segments.size() < 4) {
        drain();
        return fail(response, 400, QStringLiteral("malformed path"));
    }
    const std::optional<Fixture::User> user = signedInUser(request);
    if (!user) {
        drain();
        return fail(response, 401, QStringLiteral("not signed in"));
    }
    const std::optional<StoreFiles> store = storeOf(*user, segments.at(2));
    if (!store) {
        drain();
        return fail(response, 404, QStringLiteral("no such store"));
    }
    const Mode mode = Mode(int(mode_));
    // FailDelete does not touch uploads; only Fail and FailPut refuse them.
    if (mode == Mode::Fail || mode == Mode::FailPut) {
        drain();
        return fail(response, 500, QStringLiteral("the store is failing"));
    }
    ++uploads_;
    qCDebug(lcFileServiceRoutes) << "FileServiceRoutes::upload" << QString::fromStdString(path)
                                 << user->cn;
    // A missing header reads as 0, and with CutOff that stops reading at the first piece.
    const qint64 announced = qint64(request.get_header_value<uint64_t>("Content-Length"));
    const QStringList rest = segments.mid(3);
    bool readAll = false;
    bool bodyTaken = false;
    QJsonArray results;
    const StoreFiles::Status status = store->put(
        folderOf(rest.mid(0, rest.size() - 1)), rest.constLast(),
        [&](QIODevice *file) {
            bodyTaken = true;
            qint64 received = 0;
            bool written = true;
            readAll = reader([&](const char *data, size_t size) {
                // With CutOff, reading stops before the received total would pass half the
                // announced size. For example, with 1000 announced and 300-byte pieces, the first
                // is taken and the second stops the read, so readAll is false.
                if (mode == Mode::CutOff && received + qint64(size) > announced / 2)
                    return false;
                if (mode == Mode::Slow) {
                    // One pause per started 16 KiB: a 40 KiB piece waits 15 × 3 = 45 ms.
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(SlowPauseMs * (1 + size / SlowPieceBytes)));
                }
                received += qint64(size);
                // After one failed write the later ones are skipped, but reading goes on to the
                // end of the body.
                written = written && file->write(data, qint64(size)) == qint64(size);
                return true;
            });
            return readAll && written;
        },
        &results);
    // A name the store does not take (a folder, a link) leaves the body unread.
    if (!bodyTaken)
        drain();
    switch (status) {
    case StoreFiles::Status::Ok:
        // A store that accepted a broken read still gets 400, and the connection closes because
        // the rest of the body is still unread.
        if (bodyTaken && !readAll) {
            // The rest of the body is still on its way: not another request.
            response.set_header("Connection", "close");
            return fail(response, 400, QStringLiteral("the upload broke off"));
        }
        return sendJson(response, 200, QJsonDocument(results));
    case StoreFiles::Status::BadPath:
        return fail(response, 400, QStringLiteral("not a path in the store"));
    case StoreFiles::Status::NotFound:
        return fail(response, 404, QStringLiteral("no such folder or file"));
    }
}

FileServiceRoutes::FileServiceRoutes(AccountDirectory &accounts, const SessionCookie &cookie)
    : accounts_(accounts), cookie_(cookie)
{}

void FileServiceRoutes::handle(const std::string &path, const httplib::Request &request,
                               const std::string &body, httplib::Response &response) const
{
    // Uploads post the file; everything else reads.
    const bool upload = path.rfind(UploadPrefix, 0) == 0;
    // Uploads accept only POST and everything else only GET or HEAD; the 405 answer names the
    // allowed methods in Allow.
    if (upload ? request.method != "POST" : request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", upload ? "POST" : "GET, HEAD");
        return fail(response, 405, upload ? QStringLiteral("use POST") : QStringLiteral("use GET"));
    }
    QStringList segments;
    if (!decodedSegments(path, &segments))
        return fail(response, 400, QStringLiteral("malformed path"));
    const std::optional<Fixture::User> user = signedInUser(request);
    if (!user)
        return fail(response, 401, QStringLiteral("not signed in"));
    qCDebug(lcFileServiceRoutes) << "FileServiceRoutes::handle" << QString::fromStdString(path)
                                 << user->cn;

    const auto findStore = [&](const QString &id) {
        return storeOf(*user, id);
    };
    // value() gives an empty string past the end, so "tqstore" alone gives "tqstore/".
    const QString area = segments.value(0) + QLatin1Char('/') + segments.value(1);

    if (area == QLatin1String("tqstore/list") && folderOf(segments.mid(2)).isEmpty()) {
        QJsonArray stores;
        for (const Fixture::Store &store : user->stores) {
            QJsonObject entry = StoreFiles(store).storeEntry();
            // Ids are 1-based by position in the user's store list, so two stores give 1 and 2.
            entry.insert(QStringLiteral("id"), stores.size() + 1);
            stores.append(entry);
        }
        return sendJson(response, 200, QJsonDocument(stores));
    }
    // Needs exactly three segments: area, action and store id.
    if (area == QLatin1String("tqstore/options") && segments.size() == 3) {
        const std::optional<StoreFiles> store = findStore(segments.at(2));
        if (!store)
            return fail(response, 404, QStringLiteral("no such store"));
        return sendJson(response, 200, QJsonDocument(store->options()));
    }
    if (area == QLatin1String("tqdirectory/list")) {
        // A bare "tqdirectory/list", or one with an empty third segment, lists every store's root;
        // otherwise the third segment names the store.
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
    // Four segments at least: tqfile, the operation, the store and a name.
    if (segments.value(0) == QLatin1String("tqfile") && segments.size() >= 4) {
        const std::optional<StoreFiles> store = findStore(segments.at(2));
        if (!store)
            return fail(response, 404, QStringLiteral("no such store"));
        // The raw text after "tqfile/OPERATION/STORE/", for the rename separator.
        size_t restStart = 0;
        // Skips three "/" in the raw path: "tqfile/rename/s1/a/old:new" leaves "a/old:new". Four
        // or more segments guarantee those slashes exist.
        for (int i = 0; i < 3; ++i)
            restStart = path.find('/', restStart) + 1;
        return operation(segments.at(1), segments.mid(3), *store, path.substr(restStart), body,
                         response);
    }
    // Also reached by tqstore requests with the wrong number of segments.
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

    const Mode mode = Mode(int(mode_));
    const bool transfer = name == QLatin1String("delete") || name == QLatin1String("put") ||
                          name == QLatin1String("get");
    // The failing modes affect only delete, put and get; the other operations go on working.
    if (transfer &&
        (mode == Mode::Fail || (mode == Mode::FailPut && name == QLatin1String("put")) ||
         (mode == Mode::FailDelete && name == QLatin1String("delete"))))
        return fail(response, 500, QStringLiteral("the store is failing"));

    if (name == QLatin1String("delete")) {
        ++deletes_;
        // Names are separated by "|" with empty ones dropped, so "a|b|" deletes a and b. The count
        // rises even when the delete then fails.
        status = store.remove(folder, last.split(QLatin1Char('|'), Qt::SkipEmptyParts), &results);
    } else if (name == QLatin1String("rename")) {
        // OLD:NEW, split at the first ":" as sent; a ":" inside a name comes encoded.
        const size_t colon = rawRest.find(':');
        if (colon == std::string::npos)
            return fail(response, 400, QStringLiteral("rename needs OLD:NEW"));
        QStringList left;
        QStringList right;
        // The new side must be a single name, as in "docs/old.txt:new.txt"; anything with a "/"
        // after the colon is refused.
        if (!decodedSegments(rawRest.substr(0, colon), &left) ||
            !decodedSegments(rawRest.substr(colon + 1), &right) || right.size() != 1)
            return fail(response, 400, QStringLiteral("not a path in the store"));
        // The old side gives the folder and the old name.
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
        ++uploads_;
        status = store.put(
            folder, last,
            [&body](QIODevice *file) {
                return file->write(body.data(), qint64(body.size())) == qint64(body.size());
            },
            &results);
    } else if (name == QLatin1String("view") || name == QLatin1String("get")) {
        QString path;
        // Only the text before the first "|" is used as the name. A download is counted only once
        // the file is found.
        status = store.file(folder, last.section(QLatin1Char('|'), 0, 0), &path);
        if (status == StoreFiles::Status::Ok) {
            if (name == QLatin1String("get"))
                ++downloads_;
            // get answers with attachment and view with inline.
            return sendFile(path, name == QLatin1String("get"), response);
        }
    } else {
        return fail(response, 404, QStringLiteral("no such file operation"));
    }

    // Only fileinfo answers with an object; the other operations answer with their results array.
    switch (status) {
    case StoreFiles::Status::Ok:
        return sendJson(response, 200, isObject ? QJsonDocument(object) : QJsonDocument(results));
    case StoreFiles::Status::BadPath:
        return fail(response, 400, QStringLiteral("not a path in the store"));
    case StoreFiles::Status::NotFound:
        return fail(response, 404, QStringLiteral("no such folder or file"));
    }
}

void FileServiceRoutes::sendFile(const QString &path, bool download,
                                 httplib::Response &response) const
{
    // Shared so the content provider, which runs after this call returns, keeps the file open
    // until the response is done.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return fail(response, 404, QStringLiteral("cannot read the file"));
    const QString fileName = QFileInfo(path).fileName();
    // The name is given percent-encoded as UTF-8, so "ä b.txt" becomes "%C3%A4%20b.txt".
    const std::string disposition = std::string(download ? "attachment" : "inline") +
                                    "; filename*=UTF-8''" +
                                    QUrl::toPercentEncoding(fileName).toStdString();
    response.set_header("Content-Disposition", disposition);
    response.set_header("Cache-Control", "no-store");
    // The type is judged by the file's extension only, not by its content.
    const std::string mimeType =
        QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toStdString();
    const Mode mode = Mode(int(mode_));
    const size_t size = size_t(file->size());
    // Streamed in pieces, so a large file is never held in memory whole.
    response.set_content_provider(
        size, mimeType.c_str(),
        [file, mode, size](size_t offset, size_t length, httplib::DataSink &sink) {
            // One 1 MiB buffer per thread, reused by every call on that thread.
            static thread_local std::vector<char> buffer(1024 * 1024);
            // A piece is at most the length asked for and the buffer size. In Slow mode it is at
            // most 16 KiB, sent after a 15 ms pause.
            size_t piece = std::min(length, buffer.size());
            if (mode == Mode::Slow) {
                piece = std::min(piece, SlowPieceBytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(SlowPauseMs));
            }
            // Half the file, then the connection closes.
            if (mode == Mode::CutOff) {
                // With CutOff a 10-byte file sends 5 bytes; the next call returns false and the
                // connection ends.
                if (offset >= size / 2)
                    return false;
                piece = std::min(piece, size / 2 - offset);
            }
            // Each call seeks to the offset the library asks for instead of relying on where the
            // last read stopped.
            if (!file->seek(qint64(offset)))
                return false;
            const qint64 read = file->read(buffer.data(), qint64(piece));
            // A failed read, or the end of a file that shrank after its size was taken, ends the
            // response.
            if (read <= 0)
                return false;
            sink.write(buffer.data(), size_t(read));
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
