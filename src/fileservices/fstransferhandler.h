#pragma once

#include "fileservices/fsrequesthandler.h"

#include <QMap>
#include <QStringList>

class FSLocalDevice;

// Base of the handlers that copy and move files or fetch server files: their
// work runs on the transfer queue, and every local source and destination is
// checked against its root before anything moves.
class FSTransferHandler : public FSRequestHandler
{
public:
    bool runsSerially() const override { return true; }

protected:
    // Splits names into those whose entry in dir (relative to device's root)
    // the device's containment accepts, which are returned, and those refused,
    // which get a failure record in refused: names outside the root, hidden or
    // ambiguous ones and, when the entries are to be written or removed, all
    // of a read-only root.
    static QStringList containedNames(const FSLocalDevice &device, const QString &dir,
                                      const QStringList &names, bool write,
                                      QMap<QString, bool> *refused);
    // answer (a resultsToJson text) with the refused names' records added.
    static QByteArray withRefused(const QByteArray &answer, const QMap<QString, bool> &refused);
    // All names marked as failed.
    static QByteArray allFailed(const QStringList &names);
};
