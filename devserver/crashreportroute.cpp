/*
 * Turns the parts of a crash-report upload into the JSON text that is recorded in place of the
 * body, and decides the answer to the upload. describe() gives each part in order one object with
 * its name, file name, content type, byte count and MD5 in hex. handle() only looks at part names
 * and whether reading finished.
 */
#include "crashreportroute.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <algorithm>

const char CrashReportRoute::Path[] = "/crashreport";

std::string CrashReportRoute::describe(const std::vector<httplib::MultipartFormData> &parts)
{
    QJsonArray described;
    for (const httplib::MultipartFormData &part : parts) {
        // The size and the hash are both taken from this one byte copy, so they always describe
        // the same content.
        const QByteArray content = QByteArray::fromStdString(part.content);
        QJsonObject description;
        description.insert(QStringLiteral("name"), QString::fromStdString(part.name));
        description.insert(QStringLiteral("filename"), QString::fromStdString(part.filename));
        description.insert(QStringLiteral("contentType"),
                           QString::fromStdString(part.content_type));
        // A byte count, not a character count: a part of 1000 bytes gives "size":1000 whatever its
        // encoding.
        description.insert(QStringLiteral("size"), content.size());
        description.insert(QStringLiteral("md5"),
                           QString::fromLatin1(
                               QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        described.append(description);
    }
    QJsonObject body;
    body.insert(QStringLiteral("parts"), described);
    // With no parts the text is {"parts":[]}.
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

void CrashReportRoute::handle(const std::vector<httplib::MultipartFormData> &parts, bool complete,
                              httplib::Response &response)
{
    // A part counts when its name is exactly "file". Other parts beside it, or a second "file"
    // part, do not change the answer.
    const bool hasFile =
        std::any_of(parts.cbegin(), parts.cend(),
                    [](const httplib::MultipartFormData &part) { return part.name == "file"; });
    // A part named "file" is not enough on its own: a body that was not multipart or was cut short
    // still gets 400.
    if (!complete || !hasFile) {
        response.status = 400;
        response.set_content("no file part\n", "text/plain");
        return;
    }
    response.set_content("OK\n", "text/plain");
}
