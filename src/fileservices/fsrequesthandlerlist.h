#pragma once

#include "fileservices/fslocaldevicemanager.h"

#include <QObject>
#include <QRegExp>
#include <QUrl>

#include <memory>
#include <vector>

class Corvane;
class FSAccountLink;
class FSRequestHandler;
struct FSRequest;
struct FSResponse;

// The request side of the file services of one account: offered every resource
// request of the account's pages, it answers those under the server's
// "/tqFileServices/" paths that concern local files. handleUrl() runs on the
// thread that serves the request (not the GUI thread); the list itself is
// created and deleted on the GUI thread.
class FSRequestHandlerList : public QObject
{
    Q_OBJECT

public:
    explicit FSRequestHandlerList(Corvane *account, QObject *parent = nullptr);
    ~FSRequestHandlerList() override;

    // Tries the handlers in order on the path of url when url lies below the
    // account's server URL. Returns whether a handler's pattern matched (whether
    // or not it answered response); cancel receives that handler's cancel flag.
    bool handleUrl(bool &cancel, const QUrl &url, const FSRequest &request, FSResponse *response);

    // Whether a handler's pattern matches url, without running the handler:
    // whether handleUrl() would take it.
    bool takes(const QUrl &url) const;
    // Whether the handler that takes url runs on the serial transfer queue.
    bool runsSerially(const QUrl &url) const;

    // A new set of the handlers, in the order in which they are tried.
    static std::vector<std::unique_ptr<FSRequestHandler>> makeHandlers();

    // The first of handlers whose pattern, for the devices' identifiers,
    // matches the path of url, with the match; null when none does or url
    // does not lie below server. Both dispatcher lists choose this way.
    template <typename Handler>
    static Handler *firstMatch(const std::vector<std::unique_ptr<Handler>> &handlers,
                               const QUrl &server, const QUrl &url, FSLocalDeviceManager *devices,
                               QRegExp *match)
    {
        if (!devices || !isBelowServer(server, url))
            return nullptr;
        QString all;
        QString writable;
        devices->deviceLists(&all, &writable);
        const QString path = url.path(QUrl::PrettyDecoded);
        for (const std::unique_ptr<Handler> &handler : handlers) {
            *match = handler->compiledPattern(all, writable);
            if (match->indexIn(path, 0) >= 0)
                return handler.get();
        }
        return nullptr;
    }

    // Whether url has the scheme, host and port of server and a path strictly
    // below the server's path.
    static bool isBelowServer(const QUrl &server, const QUrl &url);

private:
    FSAccountLink *account_ = nullptr;
    FSLocalDeviceManager *devices_ = nullptr;
    std::vector<std::unique_ptr<FSRequestHandler>> handlers_;
};
