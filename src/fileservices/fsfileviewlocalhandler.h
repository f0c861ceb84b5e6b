#pragma once

#include "fileservices/fsrequesthandler.h"

#include <QUrl>

#include <functional>

class QFileInfo;

// Opens local entries with the desktop's default application:
// "/tqFileServices/tqfile/view/<id>/<dir>/<name>|<name>...".
class FSFileViewLocalHandler : public FSRequestHandler
{
public:
    // Asks the desktop to open a URL. The default posts QDesktopServices::openUrl to
    // the application's thread; tests install one that only records.
    using Opener = std::function<void(const QUrl &url)>;
    static void setOpener(Opener opener);
    // The most names one request may ask to open; the rest are answered false.
    static constexpr int MaxNames = 10;

    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;

    // Whether the desktop would run the entry as a program (an executable, a
    // script, a launcher) instead of showing it.
    static bool wouldRunAProgram(const QFileInfo &info);
};
