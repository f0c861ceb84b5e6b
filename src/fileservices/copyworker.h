#pragma once

#include "fileservices/fstransferaccess.h"

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class CopyTransfer;
class QNetworkAccessManager;
class QNetworkReply;

// File name to percentage done (0 to 100), ordered by name; travels in queued
// progress signals.
using StringToIntMap = QMap<QString, int>;
Q_DECLARE_METATYPE(StringToIntMap)

// One transfer of a list of files, run on a thread of its own: doWork() starts
// a CopyTransfer per file, collects progress and outcomes and, once every file
// is done, writes the per-name results into the caller's text and ends the
// thread's event loop. Lives on the transfer's thread while it runs and on the
// application's thread afterwards, until the caller deletes it.
class CopyWorker : public QObject
{
    Q_OBJECT

public:
    // result receives the answer; it must outlive the transfer's thread. access
    // is what network transfers send to the server.
    CopyWorker(const QString &source, const QStringList &names, const QString &destination,
               bool move, QByteArray *result, const FSTransferAccess &access = FSTransferAccess());
    ~CopyWorker() override;

    QString source() const { return source_; }
    QString destination() const { return destination_; }
    bool isMove() const { return move_; }

    // Lets reply go on past TLS errors for certificates in accepted only.
    static void acceptKnownCertificates(QNetworkReply *reply, const QList<QByteArray> &accepted);
    // Whether reply finished well: no network error and a 2xx status.
    static bool succeeded(QNetworkReply *reply);

signals:
    void progressUpdated(StringToIntMap progress);

public slots:
    virtual void doWork();

protected slots:
    void fileProgress(QString name, int percentage);
    void fileComplete(QString name, bool result);

protected:
    // Whether the files go to or come from the server: the worker then has a
    // network manager of its own thread, network(), while the files transfer.
    virtual bool usesNetwork() const { return false; }
    QNetworkAccessManager *network() const { return network_; }
    const FSTransferAccess &access() const { return access_; }
    // The transfer of one file (a valid name), with this worker as parent.
    virtual CopyTransfer *createTransfer(const QString &name) = 0;
    // Whether a finished file counts as 100 % done, and whether that is announced.
    virtual bool completesProgress() const { return false; }
    virtual bool announcesCompletion() const { return false; }

private:
    void cancel();
    void allDone();

    QString source_;
    QStringList names_;
    QString destination_;
    bool move_ = false;
    QByteArray *result_ = nullptr;
    QMap<QString, CopyTransfer *> active_;
    StringToIntMap progress_;
    QMap<QString, bool> results_;
    FSTransferAccess access_;
    QNetworkAccessManager *network_ = nullptr;
};
