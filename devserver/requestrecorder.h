#pragma once

#include <QFile>
#include <QString>

#include <mutex>
#include <string>

namespace httplib {
struct Request;
}

// Appends every request the server receives to a file, one JSON object a line,
// written out before the answer goes back so a client that has its answer can
// read the line:
// {"method":..,"path":..,"query":<raw, still percent-encoded, without "?">,
//  "headers":{<lower-case name>:<value>},"body":<raw body as text>}
// Repeated headers are joined with ", ". May be called from any request thread.
class RequestRecorder
{
public:
    // False (with a one-line error) when the file cannot be opened for appending.
    bool open(const QString &path, QString *error);

    void record(const httplib::Request &request, const std::string &body);

    // Closes the file after any line being written; later requests are not recorded.
    void close();

private:
    std::mutex mutex_;
    QFile file_;
};
