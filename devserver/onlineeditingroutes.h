#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct MultipartFormData;
struct Response;
} // namespace httplib

// The server playing the online document-editing service, for the agent's
// settings "onlineEditing/*Url" pointed at it:
//
//   POST /zoho/<kind>/remotedoc.im   multipart/form-data with the agent's fields
//        kind "presentation", "spreadsheet" or "document": keeps the "content"
//        part under the base name of the "filename" field and answers lines
//        "RESULT=TRUE", "URL=<base>/zoho/edit/<n>" (the editing page);
//        kind "empty": an empty answer; "nourl": lines without "URL";
//        "twourls": two "URL" lines, the first to the editing page;
//        "huge": 16 MiB of lines, then a "URL" line
//        400 when the body is not multipart or has no "content" part
//   GET  /zoho/edit/<n>   the editing page: the document in a text area (id
//        "content") and a Save button (id "save") that posts it to
//   POST /zoho/save/<n>   answers the posted "content" as an attachment named
//        like the uploaded file, which the browser downloads
//
// The upload is recorded with a JSON text describing its parts in order as its
// body: {"parts":[{"name":..,"filename":..,"contentType":..,"size":N,"md5":<hex>,
// "value":<text of a part without file name>}]}. Any thread.
class OnlineEditingRoutes
{
public:
    static const char UploadPattern[];
    static const char EditPattern[];
    static const char SavePattern[];

    // "http://127.0.0.1:<port>", where the editing pages are.
    void setBaseUrl(const QString &base) { base_ = base; }

    static std::string describe(const std::vector<httplib::MultipartFormData> &parts);
    void upload(const std::string &kind, const std::vector<httplib::MultipartFormData> &parts,
                bool complete, httplib::Response &response);
    void editPage(int id, httplib::Response &response);
    void save(int id, const std::string &body, httplib::Response &response);

private:
    struct Document
    {
        QString fileName;
        QByteArray content;
    };

    // The document id names; false with a 404 answer when there is none.
    bool find(int id, Document *document, httplib::Response &response);

    std::mutex mutex_;
    QMap<int, Document> documents_;
    int lastId_ = 0;
    QString base_;
};
