#pragma once

#include "accounts/corvane.h"
#include "fileservices/fslocaldevice.h"
#include "fileservices/fslocaldevicemanager.h"
#include "fileservices/fsrequest.h"
#include "fileservices/fsrequesthandlerlist.h"
#include "fileservices/fsresponse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A temporary folder with two local roots in it, an account on a made-up server
// and the request handlers of that account:
//   <tmp>/root     device "T", writable
//   <tmp>/ro       device "RO", read-only
//   <tmp>/root2    device "T2" (its identifier starts like "T"'s), writable
//   <tmp>/outside  a folder beside the roots that no request may reach
class FSFixture
{
public:
    struct Result
    {
        bool handled = false;
        bool cancel = true;
        FSResponse response;
        QByteArray body() const { return response.body; }
    };

    static constexpr const char *ServerUrl = "https://corvane.test:8443/";

    FSFixture() : account_(QStringLiteral("Test server"))
    {
        const QString base = tmp_.path();
        root_ = base + QStringLiteral("/root");
        outside_ = base + QStringLiteral("/outside");
        QDir().mkpath(root_);
        QDir().mkpath(base + QStringLiteral("/ro"));
        QDir().mkpath(base + QStringLiteral("/root2"));
        QDir().mkpath(outside_);
        FSLocalDeviceManager::setRootsForTesting(QList<FSLocalDevice>{
            FSLocalDevice(root_, QStringLiteral("T"), QStringLiteral("Local T:"), true),
            FSLocalDevice(base + QStringLiteral("/ro"), QStringLiteral("RO"),
                          QStringLiteral("Read-only"), false),
            FSLocalDevice(base + QStringLiteral("/root2"), QStringLiteral("T2"),
                          QStringLiteral("Local T2:"), true)});
        FSLocalDeviceManager::instance();
        account_.setServerUrl(QUrl(QString::fromLatin1(ServerUrl)));
        requests_ = std::make_unique<FSRequestHandlerList>(&account_);
    }

    ~FSFixture() { FSLocalDeviceManager::setRootsForTesting(std::nullopt); }

    bool isValid() const { return tmp_.isValid(); }
    QString root() const { return root_; }
    QString outside() const { return outside_; }
    QString base() const { return tmp_.path(); }
    Corvane *account() { return &account_; }
    FSRequestHandlerList *requests() { return requests_.get(); }

    // The server's URL of path (as it would appear in the URL, percent escapes
    // included).
    static QUrl url(const QString &path)
    {
        return QUrl(QStringLiteral("https://corvane.test:8443") + path);
    }

    // A GET of path on the server.
    Result get(const QString &path)
    {
        Result result;
        FSRequest request;
        request.url = url(path);
        result.handled =
            requests_->handleUrl(result.cancel, request.url, request, &result.response);
        return result;
    }

    bool writeFile(const QString &relative, const QByteArray &content = QByteArray()) const
    {
        QFile file(root_ + QLatin1Char('/') + relative);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QByteArray readFile(const QString &relative) const
    {
        QFile file(root_ + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool exists(const QString &relative) const
    {
        return QFileInfo::exists(root_ + QLatin1Char('/') + relative);
    }

private:
    QTemporaryDir tmp_;
    QString root_;
    QString outside_;
    Corvane account_;
    std::unique_ptr<FSRequestHandlerList> requests_;
};
