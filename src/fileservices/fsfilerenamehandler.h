/*
 * Declares the rename handler; handle() refuses any request that isUnambiguous finds could also be
 * read as renaming another file.
 */
#pragma once

#include "fileservices/fsrequesthandler.h"

#include <QStringList>

class FSLocalDevice;

// Renames a local entry: "/tqFileServices/tqfile/rename/<id>/<dir>/<old name>:<new name>".
class FSFileRenameHandler : public FSRequestHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;

private:
    // Checks the match's end against the request path, and checks the directory's entries.
    static bool isUnambiguous(const FSLocalDevice &device, const QString &dir,
                              const QStringList &names, const QRegExp &match,
                              const FSRequest &request);
};
