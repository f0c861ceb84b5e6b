/*
 * Plays the online editing service: upload() keeps each document in a map under the next number
 * and answers with its editing page's address, editPage() shows it in a form that posts to save(),
 * and save() sends the edited text back as a download. The map and counter are shared by request
 * threads behind one mutex; find() copies a document out under the lock, so pages are built
 * without holding it. Nothing here removes a document.
 */
#include "onlineeditingroutes.h"

#include "crashreportroute.h"
#include "formbody.h"
#include "htmlpage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

// The upload kind is the first capture; edit and save take a number of one to nine digits, which
// always fits an int.
const char OnlineEditingRoutes::UploadPattern[] = R"(/zoho/([a-z]+)/remotedoc\.im)";
const char OnlineEditingRoutes::EditPattern[] = R"(/zoho/edit/(\d{1,9}))";
const char OnlineEditingRoutes::SavePattern[] = R"(/zoho/save/(\d{1,9}))";

namespace {

// First part with the name, or null; later parts of the same name are not looked at.
const httplib::MultipartFormData *findPart(const std::vector<httplib::MultipartFormData> &parts,
                                           const char *name)
{
    for (const httplib::MultipartFormData &part : parts) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

} // namespace

std::string OnlineEditingRoutes::describe(const std::vector<httplib::MultipartFormData> &parts)
{
    // The crash reports' description, with the text of each plain field.
    QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(CrashReportRoute::describe(parts)))
            .object();
    QJsonArray described = body.value(QStringLiteral("parts")).toArray();
    // Parts and descriptions are paired by index, and the bound on both sizes keeps a shorter
    // description list from being read past its end. A part counts as a plain field when it has
    // neither a file name nor a content type.
    for (size_t i = 0; i < parts.size() && int(i) < described.size(); ++i) {
        const httplib::MultipartFormData &part = parts.at(i);
        if (!part.filename.empty() || !part.content_type.empty())
            continue;
        QJsonObject description = described.at(int(i)).toObject();
        description.insert(QStringLiteral("value"), QString::fromStdString(part.content));
        described.replace(int(i), description);
    }
    body.insert(QStringLiteral("parts"), described);
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

void OnlineEditingRoutes::upload(const std::string &kind,
                                 const std::vector<httplib::MultipartFormData> &parts,
                                 bool complete, httplib::Response &response)
{
    const httplib::MultipartFormData *content = findPart(parts, "content");
    const httplib::MultipartFormData *fileName = findPart(parts, "filename");
    if (!complete || !content || !fileName) {
        response.status = 400;
        response.set_content("no document\n", "text/plain");
        return;
    }
    // Numbering starts at 1, and the document is kept for every kind, "nourl" and "empty"
    // included, so its editing page exists even when the answer gives no address.
    int id;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        id = ++lastId_;
        documents_.insert(id,
                          Document{QFileInfo(QString::fromStdString(fileName->content)).fileName(),
                                   QByteArray::fromStdString(content->content)});
    }
    const std::string url = (base_ + QStringLiteral("/zoho/edit/%1").arg(id)).toStdString();
    std::string answer;
    if (kind == "empty") {
    } else if (kind == "nourl") {
        answer = "RESULT=FALSE\nERROR=the document was not taken\n";
    } else if (kind == "twourls") {
        answer = "RESULT=TRUE\nURL=" + url + "\nURL=http://127.0.0.1:9/elsewhere\n";
    } else if (kind == "huge") {
        // 16 * 1024 lines of 1023 "x" plus a newline make exactly 16 MiB before the "URL" line.
        const std::string line(1023, 'x');
        answer.reserve(16 * 1024 * 1024 + 1024);
        for (int i = 0; i < 16 * 1024; ++i)
            answer += line + '\n';
        answer += "URL=" + url + "\n";
    } else {
        answer = "RESULT=TRUE\nURL=" + url + "\nWARNING=NULL\n";
    }
    response.set_content(answer, "text/plain");
}

bool OnlineEditingRoutes::find(int id, Document *document, httplib::Response &response)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!documents_.contains(id)) {
        response.status = 404;
        response.set_content("no such document\n", "text/plain");
        return false;
    }
    *document = documents_.value(id);
    return true;
}

void OnlineEditingRoutes::editPage(int id, httplib::Response &response)
{
    Document document;
    if (!find(id, &document, response))
        return;
    // File name and content are escaped, so a document holding "</textarea>" stays text inside the
    // text area.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Editing %1</title>"
            "</head><body><h1>Editing %1</h1>"
            "<form method=\"post\" action=\"/zoho/save/%2\">"
            "<textarea id=\"content\" name=\"content\" rows=\"20\" cols=\"80\">%3</textarea>"
            "<p><button id=\"save\" type=\"submit\">Save</button></p></form></body></html>")
            .arg(HtmlPage::escaped(document.fileName))
            .arg(id)
            .arg(HtmlPage::escaped(QString::fromUtf8(document.content)));
    response.set_content(page.toStdString(), "text/html; charset=utf-8");
}

void OnlineEditingRoutes::save(int id, const std::string &body, httplib::Response &response)
{
    Document document;
    if (!find(id, &document, response))
        return;
    const QString fileName = document.fileName;
    FormBody form;
    // A malformed escape or a missing "content" field gets 400; save() only echoes the text back
    // and never changes the kept document.
    if (!form.parse(body) || !form.contains(QStringLiteral("content"))) {
        response.status = 400;
        response.set_content("no content\n", "text/plain");
        return;
    }
    // The text area's line ends come back as CR LF.
    QString content = form.value(QStringLiteral("content"));
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The name goes percent-encoded into the extended filename* form, so names with blanks or
    // non-ASCII characters fit in the header.
    const QByteArray encodedName = QUrl::toPercentEncoding(fileName);
    response.set_header("Content-Disposition",
                        "attachment; filename*=UTF-8''" + encodedName.toStdString());
    response.set_content(content.toUtf8().toStdString(), "application/octet-stream");
}
