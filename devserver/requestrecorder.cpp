/*
 * Appends each request as one compact JSON line of method, path, query, headers and body to the
 * file open() opened. record() builds the line without the lock; only the write and close() share
 * the mutex, so close() may run while requests are still being recorded.
 */
#include "requestrecorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <httplib.h>

// Only warnings and above from this category are on by default.
Q_LOGGING_CATEGORY(lcRequestRecorder, "RequestRecorder", QtWarningMsg)

namespace {

// The server library files the peer's and its own address among the headers;
// they were not sent, so they are not recorded.
bool isAddedByServer(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

} // namespace

bool RequestRecorder::open(const QString &path, QString *error)
{
    file_.setFileName(path);
    // Append mode keeps the lines of earlier runs in the same file.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error =
                QStringLiteral("cannot open record file %1: %2").arg(path, file_.errorString());
        return false;
    }
    return true;
}

void RequestRecorder::record(const httplib::Request &request, const std::string &body)
{
    if (!file_.isOpen())
        return;

    // The target is the request line's second word exactly as received.
    const std::string &target = request.target.empty() ? request.path : request.target;
    // Split at the first "?": "/a?b?c" records path "/a" and query "b?c"; without "?" the query is
    // empty.
    const size_t question = target.find('?');
    const std::string path = target.substr(0, question);
    const std::string query =
        question == std::string::npos ? std::string() : target.substr(question + 1);

    QJsonObject headers;
    for (const auto &header : request.headers) {
        if (isAddedByServer(header.first))
            continue;
        const QString name = QString::fromStdString(header.first).toLower();
        const QString value = QString::fromStdString(header.second);
        const QString previous = headers.value(name).toString();
        // Names are lowercased, and repeats of a name are joined with ", " in the order the
        // library holds them.
        headers.insert(name,
                       headers.contains(name) ? previous + QStringLiteral(", ") + value : value);
    }

    QJsonObject line;
    line.insert(QStringLiteral("method"), QString::fromStdString(request.method));
    line.insert(QStringLiteral("path"), QString::fromStdString(path));
    line.insert(QStringLiteral("query"), QString::fromStdString(query));
    line.insert(QStringLiteral("headers"), headers);
    line.insert(QStringLiteral("body"), QString::fromStdString(body));
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';

    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the lock because close() may have run since the first check; a closed
    // file skips the line.
    if (!file_.isOpen())
        return;
    // A short write or failed flush is only logged; later requests are still recorded.
    if (file_.write(text) != text.size() || !file_.flush())
        qCWarning(lcRequestRecorder)
            << "RequestRecorder: cannot write" << file_.fileName() << file_.errorString();
}

void RequestRecorder::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    file_.close();
}
