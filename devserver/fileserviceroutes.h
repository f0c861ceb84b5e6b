#pragma once

#include "fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
} // namespace httplib

class AccountDirectory;
class SessionCookie;
class StoreFiles;

// The file-services paths under "/tqFileServices/" for the signed-in user's own
// stores (StoreFiles). The file browser page uses the same paths for the agent's
// local roots, which the agent answers itself; here a store the user does not have
// is 404. Answers are JSON (indented, keys in order) or, for view and get, the
// file. Path segments are percent-decoded one by one, so an encoded "/" stays
// part of a name and is refused there.
//
//   GET tqstore/list                         the stores, each with "id" 1, 2, ...
//   GET tqstore/options/STORE                what the pages may do in the store
//   GET tqdirectory/list/                    the stores as roots
//   GET tqdirectory/list/STORE[/FOLDER]      a folder's entries
//   GET tqfile/delete/STORE/[FOLDER/]NAMES   NAMES separated by "|"
//   GET tqfile/rename/STORE/[FOLDER/]OLD:NEW
//   GET tqfile/newfolder/STORE/[FOLDER/]NAME
//   GET tqfile/newfile/STORE/[FOLDER/]NAME
//   GET tqfile/fileinfo/STORE/[FOLDER/]NAMES
//   GET tqfile/view/STORE/[FOLDER/]NAME     the file, shown in the browser
//   GET tqfile/get/STORE/[FOLDER/]NAME      the file, as a download
//   POST tqfile/put/STORE/[FOLDER/]NAME     the body becomes the file, replacing it;
//                                           streamed to the disk as it arrives
// Without a session: 401. Called on the server's request threads.
//
// For tests, a transfer mode changes put, get and delete: "slow" sends and
// takes files in small pieces with pauses, "fail" answers all three with 500,
// "fail-put" and "fail-delete" only that one, "cutoff" closes the connection
// halfway through a file sent or received. The counts of the three since the
// start tell tests what reached the server.
class FileServiceRoutes
{
public:
    static const char PathPrefix[];

    FileServiceRoutes(AccountDirectory &accounts, const SessionCookie &cookie);

    // path is the request's raw path (still percent-encoded) below PathPrefix.
    void handle(const std::string &path, const httplib::Request &request, const std::string &body,
                httplib::Response &response) const;
    // Whether a request for path (as for handle()) is an upload, which
    // upload() takes with its body unread.
    static bool isUpload(const std::string &path);
    void upload(const std::string &path, const httplib::Request &request,
                const httplib::ContentReader &reader, httplib::Response &response) const;

    // "normal", "slow", "fail", "fail-put", "fail-delete" or "cutoff"; false
    // for another text.
    bool setTransferMode(const QString &mode);
    QString transferMode() const;
    // {"uploads":N,"downloads":N,"deletes":N}: put, get and delete requests
    // that reached a store.
    QJsonObject transferCounts() const;

private:
    enum class Mode
    {
        Normal,
        Slow,
        Fail,
        FailPut,
        FailDelete,
        CutOff
    };

    std::optional<Fixture::User> signedInUser(const httplib::Request &request) const;
    void operation(const QString &name, const QStringList &segments, const StoreFiles &store,
                   const std::string &rawRest, const std::string &body,
                   httplib::Response &response) const;
    void sendFile(const QString &path, bool download, httplib::Response &response) const;
    static void sendJson(httplib::Response &response, int status, const QJsonDocument &json);
    static void fail(httplib::Response &response, int status, const QString &message);

    AccountDirectory &accounts_;
    const SessionCookie &cookie_;
    std::atomic<int> mode_{int(Mode::Normal)};
    mutable std::atomic<int> uploads_{0};
    mutable std::atomic<int> downloads_{0};
    mutable std::atomic<int> deletes_{0};
};
