/*
 * Serves made-up content below /download/. handle() reads the size, name and disposition from the
 * query and picks a content provider by the rest of the path. Every provider fills its blocks
 * through writeRange() with byteAt()'s pattern, so the byte at a given offset is the same in every
 * form.
 */
#include "downloadroutes.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

const char DownloadRoutes::PathPrefix[] = "/download/";

namespace {

const char ContentType[] = "application/octet-stream";
const size_t BlockBytes = 64 * 1024;
// The largest size any number parameter may ask for: 8 GiB.
const size_t MaxBytes = size_t(8) * 1024 * 1024 * 1024;

// A missing parameter gives the fallback, and so does one stoull cannot parse. Larger values are
// capped, so bytes=99999999999 gives 8 GiB.
size_t numberParam(const httplib::Request &request, const char *name, size_t fallback)
{
    if (!request.has_param(name))
        return fallback;
    try {
        return std::min<size_t>(std::stoull(request.get_param_value(name)), MaxBytes);
    } catch (...) {
        return fallback;
    }
}

// One block of the made-up content, repeated: 64 KiB is a multiple of
// nothing in particular, so each write starts where the pattern is.
bool writeRange(httplib::DataSink &sink, size_t offset, size_t length)
{
    // The block lives on the stack, and each pass overwrites as much of it as it sends.
    char block[BlockBytes];
    size_t written = 0;
    while (written < length) {
        // For example, a length of 100000 is sent as 65536 bytes, then 34464.
        const size_t count = std::min(BlockBytes, length - written);
        for (size_t i = 0; i < count; ++i)
            block[i] = DownloadRoutes::byteAt(offset + written + i);
        // A refused write ends the response at once.
        if (!sink.write(block, count))
            return false;
        written += count;
    }
    return true;
}

} // namespace

void DownloadRoutes::handle(const std::string &path, const httplib::Request &request,
                            httplib::Response &response) const
{
    const size_t bytes = numberParam(request, "bytes", 4096);
    const std::string name =
        request.has_param("name") ? request.get_param_value("name") : std::string("report.pdf");
    const std::string disposition = request.has_param("disposition")
                                        ? request.get_param_value("disposition")
                                        : "attachment; filename=\"" + name + "\"";
    response.status = 200;
    // Paths below plain/ get no Content-Disposition, so clients take the name from the path.
    if (path.rfind("plain/", 0) != 0)
        response.set_header("Content-Disposition", disposition);

    if (path == "file" || path.rfind("plain/", 0) == 0) {
        response.set_content_provider(
            bytes, ContentType, [](size_t offset, size_t length, httplib::DataSink &sink) {
                // Each call writes at most 256 KiB, and the library calls again from the new
                // offset until the announced size is reached.
                return writeRange(sink, offset, std::min(length, size_t(4) * BlockBytes));
            });
    } else if (path == "stream") {
        response.set_chunked_content_provider(
            ContentType, [bytes](size_t offset, httplib::DataSink &sink) {
                // Once the offset reaches the size, done() ends the chunked stream. With bytes=0
                // that happens on the first call.
                if (offset >= bytes) {
                    sink.done();
                    return true;
                }
                return writeRange(sink, offset, std::min(BlockBytes, bytes - offset));
            });
    } else if (path == "slow") {
        const size_t delayMs = numberParam(request, "delayMs", 100);
        // A chunk of 0 is raised to 1, so each call makes progress.
        const size_t chunk = std::max<size_t>(1, numberParam(request, "chunk", 4096));
        response.set_content_provider(
            bytes, ContentType,
            [delayMs, chunk](size_t offset, size_t length, httplib::DataSink &sink) {
                // Each piece waits first: with the defaults, 4096 bytes arrive as one piece after
                // 100 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                return writeRange(sink, offset, std::min(length, chunk));
            });
    } else if (path == "cut") {
        response.set_content_provider(
            bytes, ContentType, [bytes](size_t offset, size_t length, httplib::DataSink &sink) {
                // Half of what was announced, then the connection ends.
                if (offset >= bytes / 2)
                    return false;
                return writeRange(sink, offset, std::min(length, bytes / 2 - offset));
            });
    } else {
        // Any other path below the prefix, including an empty one, gets 404.
        response.status = 404;
        response.set_content("404 Not Found\n", "text/plain");
    }
}
