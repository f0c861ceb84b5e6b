/*
 * Declares the handler that creates one folder in a local root from a "<parent>/<name>" path,
 * through pattern() and handle().
 */
#pragma once

#include "fileservices/fsrequesthandler.h"

// Creates a local folder: "/tqFileServices/tqfile/newfolder/<id>/<parent>/<name>".
class FSFileNewDirectoryHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
