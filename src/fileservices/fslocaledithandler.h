#pragma once

#include "fileservices/fstransferhandler.h"

// Opens server files in a desktop application, for viewing or for editing
// with every save going back to the server:
// "/tqFileServices/tqfile/(localedit|view)/<store>/<folder>/<names>".
// The local copies live in the account's view or edit folder, in the store's
// and folder's names; each of those is one plain path element, so nothing the
// server names leaves that folder.
class FSLocalEditHandler : public FSTransferHandler
{
public:
    QString pattern(const QString &all, const QString &writable) const override;
    bool handle(Corvane *account, const QRegExp &match, const FSRequest &request,
                FSResponse *response) override;
};
