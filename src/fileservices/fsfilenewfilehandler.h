#pragma once

#include "fileservices/fsrequesthandler.h"

// Creates a local file, from a document template where one exists for its
// extension: "/tqFileServices/tqfile/newfile/<id>/<dir>/<name>".
class FSFileNewFileHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
