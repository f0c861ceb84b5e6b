#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

class BrowserMainWindow;
class Corvane;

// The online-editing form of a navigation link: a target whose path ends with
// "zohoEdit.jsp" and whose query item "path" names a local file as
// "/<device identifier>/<path inside the device>". The device lookup and the
// path checks may touch slow or hung mounts, so they run on the browser's
// worker pool; the upload then starts on the GUI thread. A target naming no
// known device opens as an ordinary page.
class OnlineEditLink
{
public:
    // Whether target asks for online editing (its path ends with "zohoEdit.jsp",
    // any case).
    static bool isEditingTarget(const QUrl &target);

    // Blocking: rescans the local devices and resolves the target's "path".
    // False when it names no known device; otherwise true with the device's
    // absolute path of the file in *localPath, empty when the device refuses it.
    static bool resolveLocalPath(const QUrl &target, QString *localPath);

    // Resolves target away from the GUI thread, then either uploads the file
    // for editing (the window opens the editing page when the service answers)
    // or, for an unknown device, has the window open target itself.
    static void open(BrowserMainWindow *window, Corvane *account, const QUrl &target,
                     const QString &identifier, const QString &description, bool lumeo, bool nosso,
                     bool profile, const QString &icon);

    // GUI thread: creates the upload worker for localPath, shows it in the
    // transfer window and starts it; a refused (empty) path ends in the
    // worker's error. The editing page's save is registered as a download that
    // replaces localPath.
    static void startUpload(BrowserMainWindow *window, Corvane *account, const QString &localPath,
                            const QString &identifier, const QString &description, bool profile,
                            const QString &icon);
};
