#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Another vendor's web application for single sign-on, served on its own
// loopback address: login forms of several shapes, each posting to its own
// "/SHAPE/session", which answers with a signed-in page. What was posted is in
// the server's request record. Called on the listener's request threads.
//
//   GET  /plain/login      one form "loginForm": user, password, a submit input
//   GET  /framed/login     the same form inside the frame "loginFrame" (/framed/inner)
//   GET  /late/login       the form is built by the page's script 300 ms after load
//   GET  /image/login      the button is an image input with alt "Log in"
//   GET  /remember/login   a "remember" checkbox and a button element
//   GET  /two/login        a search form first, the login form "login" second
//   POST /SHAPE/session    "Signed in" page
//   GET  /other            a page without a login form
class ThirdPartyApp
{
public:
    void handle(const httplib::Request &request, const std::string &body,
                httplib::Response &response) const;
};
