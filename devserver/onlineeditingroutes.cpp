#include "onlineeditingroutes.h"

#include "formbody.h"
#include "htmlpage.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

const char OnlineEditingRoutes::UploadPattern[] = R"(/zoho/([a-z]+)/remotedoc\.im)";
const char OnlineEditingRoutes::EditPattern[] = R"(/zoho/edit/(\d{1,9}))";
const char OnlineEditingRoutes::SavePattern[] = R"(/zoho/save/(\d{1,9}))";

namespace {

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
    QJsonArray described;
    for (const httplib::MultipartFormData &part : parts) {
        const QByteArray content = QByteArray::fromStdString(part.content);
        QJsonObject description;
        description.insert(QStringLiteral("name"), QString::fromStdString(part.name));
        description.insert(QStringLiteral("filename"), QString::fromStdString(part.filename));
        description.insert(QStringLiteral("contentType"),
                           QString::fromStdString(part.content_type));
        description.insert(QStringLiteral("size"), content.size());
        description.insert(QStringLiteral("md5"),
                           QString::fromLatin1(
                               QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        if (part.filename.empty() && part.content_type.empty())
            description.insert(QStringLiteral("value"), QString::fromUtf8(content));
        described.append(description);
    }
    QJsonObject body;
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

void OnlineEditingRoutes::editPage(int id, httplib::Response &response)
{
    Document document;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!documents_.contains(id)) {
            response.status = 404;
            response.set_content("no such document\n", "text/plain");
            return;
        }
        document = documents_.value(id);
    }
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
    QString fileName;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!documents_.contains(id)) {
            response.status = 404;
            response.set_content("no such document\n", "text/plain");
            return;
        }
        fileName = documents_.value(id).fileName;
    }
    FormBody form;
    if (!form.parse(body) || !form.contains(QStringLiteral("content"))) {
        response.status = 400;
        response.set_content("no content\n", "text/plain");
        return;
    }
    // The text area's line ends come back as CR LF.
    QString content = form.value(QStringLiteral("content"));
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QByteArray encodedName = QUrl::toPercentEncoding(fileName);
    response.set_header("Content-Disposition",
                        "attachment; filename*=UTF-8''" + encodedName.toStdString());
    response.set_content(content.toUtf8().toStdString(), "application/octet-stream");
}
