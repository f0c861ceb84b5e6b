#pragma once

#include <string>
#include <vector>

namespace httplib {
struct MultipartFormData;
struct Response;
} // namespace httplib

// The crash-report endpoint the agent's reporter posts to (its address is the
// agent's setting "crashReports/url"):
//
//   POST /crashreport   multipart/form-data with one part "file"
//        answers "OK" (200), or 400 without that part
//
// The compressed report is not recorded as it came: the record's body describes
// the parts instead, as JSON text
//   {"parts":[{"name":..,"filename":..,"contentType":..,"size":N,"md5":<hex>}]}
// so a test can check the upload against the file the agent meant to send.
class CrashReportRoute
{
public:
    static const char Path[];

    // The record body for the parts of a request (see above).
    static std::string describe(const std::vector<httplib::MultipartFormData> &parts);
    // complete: whether the body was multipart/form-data and read to its end.
    static void handle(const std::vector<httplib::MultipartFormData> &parts, bool complete,
                       httplib::Response &response);
};
