#pragma once

#include "platform/securebytes.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class SecureSettingsEntry;

// A small named key/value store kept encrypted on disk (ProtectedData, for the
// current user) and in memory (MemoryProtection, per value). Store names are
// mapped to random file names through one encrypted index file in the data
// directory, so the names never appear on disk.
//
// Changes are batched: each change restarts a 500 ms single-shot timer whose
// expiry writes the whole store; a pending write is also done when the store is
// destroyed. Files are replaced atomically. A file that cannot be decrypted or
// parsed gives an empty store and is kept beside under "<name>.unreadable-<time>"
// before anything replaces it. GUI thread only.
class SecureSettings : public QObject
{
    Q_OBJECT

public:
    // Looks up the store's file name and loads the file if present. A store not
    // in the index yet is recorded there when it is first written.
    explicit SecureSettings(const QString &name, QObject *parent = nullptr);
    ~SecureSettings() override;

    QString name() const { return name_; }
    // Empty until a new store is first written, and when the store cannot be
    // kept on disk (index or key unavailable) or after destroyStore(); the store
    // then lives in memory only.
    QString fileName() const { return fileName_; }

    // The value as text (its stored bytes up to the first NUL, read as UTF-8,
    // or as Latin-1 when they are not valid UTF-8); empty when the key is missing.
    void value(const QString &key, QString &value) const;
    // The stored bytes up to the first NUL; empty when the key is missing.
    void secureValue(const QString &key, SecureBytes &value) const;

    // Stores the UTF-8 bytes of the text.
    void setValue(const QString &key, const QString &value);
    // Stores the bytes; an empty value is ignored (nothing stored, no write).
    void setSecureValue(const QString &key, const SecureBytes &value);

    // In ascending order.
    QStringList keys() const;

    // Drops every entry; not written until the next change.
    void clear();

    // Drops every entry, removes the store from the index and deletes its file.
    // The object stays usable, in memory only.
    void destroyStore();

    // Replaces the contents with the entries of a decrypted store stream. On a
    // malformed stream (truncated, impossible counts or lengths) the store is
    // left empty and false is returned. Loading uses it, and tools that check
    // the stream format.
    bool readFrom(const QByteArray &stream);
    // The decrypted store stream of the current contents, as written to the
    // store file. It holds every value in clear: wipe it after use.
    void writeTo(QByteArray *stream) const;

    // The store file name for a store name, created and recorded in the index
    // when the name is not there yet. Empty when the index is unavailable.
    static QString fileNameFor(const QString &name);

    static QString indexFileName();

public slots:
    void storeToFile();

signals:
    // After each completed write of the store file.
    void written();

private:
    void loadFile();
    void insert(const QString &key, std::unique_ptr<SecureSettingsEntry> entry);
    void changed();

    QString name_;
    QString fileName_;
    // Never written to disk: the index or key was unavailable, the file could
    // not be looked at, or the store was destroyed.
    bool memoryOnly_ = false;
    std::map<QString, std::unique_ptr<SecureSettingsEntry>> values_;
    QTimer writeTimer_;
};
