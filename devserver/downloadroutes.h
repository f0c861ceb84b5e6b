#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Files to download, made up on the fly (byte i is i % 251), for the agent's
// downloads, its tests and its benchmark. Public; the query decides the form:
//
//   GET /download/file?name=N&bytes=B        Content-Length and
//       Content-Disposition: attachment; filename="N" (default name "report.pdf")
//   GET /download/stream?name=N&bytes=B      chunked, no length
//   GET /download/slow?name=N&bytes=B&delayMs=D&chunk=C
//       with a length, C bytes (default 4096) every D ms (default 100)
//   GET /download/cut?name=N&bytes=B         announces B bytes, sends half, closes
//   GET /download/plain/NAME?bytes=B         no Content-Disposition: the name
//       comes from the path
//   any of them with &disposition=TEXT       that text as the header's value
class DownloadRoutes
{
public:
    static const char PathPrefix[];

    // path is the request's path below PathPrefix.
    void handle(const std::string &path, const httplib::Request &request,
                httplib::Response &response) const;

    // The content byte at offset.
    static char byteAt(size_t offset) { return char(offset % 251); }
};
