#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The one way the agent hands something to the desktop's default handlers:
// web pages to the desktop browser (http and https only), and local files and
// folders (the caller decides which ones may be opened). A web address that
// carries a session goes through a small owner-only page in the private data
// folder, so that it never shows on the desktop browser's command line, where
// every local user can read it. GUI thread.
class DesktopLauncher
{
public:
    // Opens an http or https page in the desktop browser; anything else is
    // refused (false).
    static bool openWebPage(const QUrl &url);
    // The same for a page whose address holds a secret: writes an owner-only
    // HTML file that forwards to url, opens that file and removes it after
    // keepMs. False when url is not http or https or the file cannot be written.
    static bool openWebPagePrivately(const QUrl &url, int keepMs = DefaultKeepMs);
    // Opens a local file or folder with the desktop's default application.
    static bool openLocalPath(const QString &path);

    // The forwarding page for url: a refresh and a script, with the address
    // escaped for HTML and for JavaScript.
    static QByteArray forwardingPage(const QUrl &url);
    // The folder the forwarding pages are written to (inside the data folder).
    static QString handOverFolder();

    // Asks the desktop to open a URL; tests install one that records. An empty
    // function restores QDesktopServices::openUrl.
    using Opener = std::function<bool(const QUrl &url)>;
    static void setOpenerForTesting(Opener opener);

    static const int DefaultKeepMs = 60000;

private:
    static bool open(const QUrl &url);
};
