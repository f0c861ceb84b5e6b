#pragma once

#include "fileservices/fslocaldevice.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <optional>

// The registry of local roots: every drive the platform reports ("/" here, under
// the identifier "Root") and the standard Documents, Music, Pictures, Movies and
// Desktop folders that exist. Used from the GUI thread and from the threads that
// answer file-services requests: a rescan builds a new set of devices and swaps
// it in under a lock, and lookups hand out shared pointers, so a device stays
// valid for whoever holds it while later rescans replace it.
class FSLocalDeviceManager : public QObject
{
    Q_OBJECT

public:
    using Device = QSharedPointer<const FSLocalDevice>;

    // The registry, created on first use and rescanned on every call, so that a
    // caller sees newly attached drives and folders.
    static FSLocalDeviceManager *instance();

    // Rebuilds the device list and both identifier lists; emits deviceListChanged().
    void refresh();

    // The device with that identifier, or null.
    Device device(const QString &id) const;
    // All devices in identifier order.
    QList<Device> devices() const;
    // Every identifier, and the identifiers of writable devices, in identifier
    // order joined with "|".
    QString allDevices() const;
    QString writableDevices() const;
    // Both lists read together, so that they come from the same rescan.
    void deviceLists(QString *all, QString *writable) const;

    // The server's list of roots (a JSON array; anything else counts as empty) with
    // the local roots appended, numbered after the largest "id" of the server's.
    QByteArray mergeRootList(const QByteArray &serverJson) const;
    // The server's list of stores, each marked as not local and editable, with the
    // local roots appended as local stores, numbered the same way.
    QByteArray mergeStoreList(const QByteArray &serverJson) const;

    // Tests: when set, rescans use exactly these roots instead of the platform's
    // drives and standard folders; std::nullopt restores the platform's.
    static void setRootsForTesting(const std::optional<QList<FSLocalDevice>> &roots);

signals:
    void deviceListChanged();

private:
    struct Snapshot
    {
        QMap<QString, Device> devices;
        QString allDevices;
        QString writableDevices;
    };

    FSLocalDeviceManager();
    QSharedPointer<const Snapshot> snapshot() const;
    QList<FSLocalDevice> scanPlatform() const;

    mutable QMutex mutex_;
    QSharedPointer<const Snapshot> snapshot_;
};
