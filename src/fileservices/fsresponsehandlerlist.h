#pragma once

#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

class Corvane;
class FSAccountLink;
class FSContentFilter;
class FSLocalDeviceManager;
class FSResponseHandler;

// The response side of the file services of one account: chooses the server
// responses whose body gets the local roots merged in. filterForUrl() runs on the
// thread that relays the response; the list itself lives on the GUI thread.
class FSResponseHandlerList : public QObject
{
    Q_OBJECT

public:
    explicit FSResponseHandlerList(Corvane *account, QObject *parent = nullptr);
    ~FSResponseHandlerList() override;

    // A new filter for the response to url, or null when none applies (url not
    // below the account's server URL, or no pattern matches its path).
    std::unique_ptr<FSContentFilter> filterForUrl(const QUrl &url);
    // Whether a filter applies to the response to url.
    bool takes(const QUrl &url) const;

private:
    FSAccountLink *account_ = nullptr;
    FSLocalDeviceManager *devices_ = nullptr;
    std::vector<std::unique_ptr<FSResponseHandler>> handlers_;
};
