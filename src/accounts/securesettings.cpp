#include "securesettings.h"

#include "platform/apppaths.h"
#include "platform/memoryprotection.h"
#include "platform/protecteddata.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QSaveFile>
#include <QTextCodec>
#include <QUuid>

#include <sodium.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcSecureSettings, "SecureSettings", QtWarningMsg)

namespace {

const char indexName[] = "7396d5af-93b3-4d36-bfec-04bbd1449761.dat";

// Bound into every protected file as associated data (64 bytes, no terminator).
const char entropyText[] = "Hx7TqLm2Vb9RcNw4Kp1ZsDf8Gj3Ye6UaQo5Wt0Xi2Bn7Mv4Rk9Lc1Hs6Pz3Jd8Fu";
static_assert(sizeof(entropyText) == 65, "the entropy is 64 bytes");

constexpr int writeDelayMs = 500;

QByteArray entropy()
{
    return QByteArray::fromRawData(entropyText, 64);
}

QString pathOf(const QString &fileName)
{
    return AppPaths::appDataPath() + fileName;
}

int roundUpToBlock(qint64 size)
{
    const int block = MemoryProtection::BlockSize;
    return int((size + block - 1) / block * block);
}

void configure(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_DefaultCompiledVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

// Names taken from the index end up in paths: accept only plain names inside
// the data directory.
bool isPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) &&
           !fileName.startsWith(QLatin1Char('.')) && fileName != QLatin1String(indexName) &&
           !fileName.contains(QChar());
}

// Keeps a file we could not read beside under a new name, so that replacing it
// never destroys what might still be recovered by hand.
bool moveAside(const QString &path)
{
    const QString aside =
        path + QLatin1String(".unreadable-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) {
        qCWarning(lcSecureSettings) << "Cannot move unreadable file" << path << "aside";
        return false;
    }
    qCWarning(lcSecureSettings) << "Unreadable file" << path << "kept as" << aside;
    return true;
}

enum class ReadResult
{
    Ok,         // contents read (an absent or empty file counts as empty contents)
    Damaged,    // not ours or corrupt: moved aside, contents empty
    Unavailable // cannot tell (no key, cannot open, cannot move aside): leave it alone
};

// Reads and decrypts a protected file. Damaged files are moved aside here, so
// callers can go on and write a new one.
ReadResult readProtected(const QString &path, QByteArray *plain)
{
    plain->clear();
    QFile file(path);
    if (!file.exists())
        return ReadResult::Ok;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSecureSettings) << "Cannot open" << path << file.errorString();
        return ReadResult::Unavailable;
    }
    const QByteArray blob = file.readAll();
    file.close();
    if (blob.isEmpty())
        return ReadResult::Ok;
    if (ProtectedData::unprotect(blob, entropy(), plain))
        return ReadResult::Ok;
    if (!ProtectedData::isAvailable())
        return ReadResult::Unavailable;
    qCWarning(lcSecureSettings) << "Cannot decrypt" << path;
    return moveAside(path) ? ReadResult::Damaged : ReadResult::Unavailable;
}

bool writeProtected(const QString &path, const QByteArray &plain)
{
    QByteArray blob;
    if (!ProtectedData::protect(plain, entropy(), &blob)) {
        qCWarning(lcSecureSettings) << "Cannot encrypt" << path;
        return false;
    }
    QSaveFile file(path);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly) ||
        file.write(blob) != blob.size() || !file.commit()) {
        qCWarning(lcSecureSettings) << "Cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

using Index = QMap<QString, QString>;

// Index stream: Qt's map encoding, a 32-bit count, then (store name, file name)
// pairs. Read by hand so that a damaged stream is told apart from an empty one.
bool parseIndex(const QByteArray &plain, Index *index)
{
    QDataStream in(plain);
    configure(in);
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 0)
        return false;
    for (qint32 i = 0; i < count; ++i) {
        QString name;
        QString fileName;
        in >> name >> fileName;
        if (in.status() != QDataStream::Ok)
            return false;
        index->insert(name, fileName);
    }
    return true;
}

ReadResult readIndex(Index *index)
{
    index->clear();
    const QString path = pathOf(QLatin1String(indexName));
    QByteArray plain;
    const ReadResult result = readProtected(path, &plain);
    if (result != ReadResult::Ok)
        return result;
    const bool parsed = plain.isEmpty() || parseIndex(plain, index);
    if (parsed)
        return ReadResult::Ok;
    index->clear();
    qCWarning(lcSecureSettings) << "Index" << path << "is malformed";
    return moveAside(path) ? ReadResult::Damaged : ReadResult::Unavailable;
}

bool writeIndex(const Index &index)
{
    QByteArray plain;
    QDataStream out(&plain, QIODevice::WriteOnly);
    configure(out);
    out << index; // Qt's map encoding: count, then the pairs
    return writeProtected(pathOf(QLatin1String(indexName)), plain);
}

QString decodeText(const char *data, int size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader); // keep a leading U+FEFF
    const QString text = QTextCodec::codecForMib(106)->toUnicode(data, size, &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(data, size);
}

} // namespace

// One value: its bytes, a NUL, and padding up to whole 16-byte blocks, kept
// encrypted in memory except while it is read or written.
class SecureSettingsEntry
{
public:
    // A buffer for a new value of size bytes.
    static std::unique_ptr<SecureSettingsEntry> fromValue(const char *data, int size)
    {
        std::unique_ptr<SecureSettingsEntry> entry(
            new SecureSettingsEntry(roundUpToBlock(qint64(size) + 1)));
        if (size > 0)
            std::memcpy(entry->buffer_, data, size_t(size));
        entry->protect();
        return entry;
    }

    // A buffer read from a store stream: length raw bytes. Anything other than
    // whole blocks with a NUL in them (not written by us) is padded to the
    // usual form; the value, the bytes up to the first NUL, is the same.
    static std::unique_ptr<SecureSettingsEntry> fromStream(QDataStream &in, int length)
    {
        std::unique_ptr<SecureSettingsEntry> entry(
            new SecureSettingsEntry(roundUpToBlock(qint64(length) + 1)));
        if (length > 0 && in.readRawData(entry->buffer_, length) != length)
            return nullptr;
        const bool usual = length > 0 && length % MemoryProtection::BlockSize == 0 &&
                           std::memchr(entry->buffer_, 0, size_t(length));
        if (usual)
            entry->length_ = length;
        else
            entry->length_ = roundUpToBlock(qint64(valueSize(entry->buffer_, length)) + 1);
        entry->protect();
        return entry;
    }

    ~SecureSettingsEntry()
    {
        sodium_memzero(buffer_, size_t(capacity_));
        delete[] buffer_;
    }
    SecureSettingsEntry(const SecureSettingsEntry &) = delete;
    SecureSettingsEntry &operator=(const SecureSettingsEntry &) = delete;

    int length() const { return length_; }

    // Calls use(buffer, length) with the buffer in clear, then encrypts it again.
    // A buffer that cannot be decrypted reads as an empty value.
    template <typename Use> void withClearBuffer(Use use)
    {
        if (protected_ && !MemoryProtection::unprotect(buffer_, length_, nonce_)) {
            qCWarning(lcSecureSettings) << "Cannot decrypt a value in memory";
            static const char emptyValue[MemoryProtection::BlockSize] = {};
            use(emptyValue, MemoryProtection::BlockSize);
            return;
        }
        protected_ = false;
        use(static_cast<const char *>(buffer_), length_);
        protect();
    }

    static int valueSize(const char *buffer, int length)
    {
        const void *nul = std::memchr(buffer, 0, size_t(length));
        return nul ? int(static_cast<const char *>(nul) - buffer) : length;
    }

private:
    explicit SecureSettingsEntry(int capacity)
        : buffer_(new char[size_t(capacity)]()), capacity_(capacity), length_(capacity)
    {}

    void protect()
    {
        // On failure the buffer stays in clear; reads and writes still work.
        protected_ = MemoryProtection::protect(buffer_, length_, &nonce_);
    }

    char *const buffer_;
    const int capacity_;
    int length_;
    bool protected_ = false;
    MemoryProtection::Nonce nonce_{};
};

SecureSettings::SecureSettings(const QString &name, QObject *parent) : QObject(parent), name_(name)
{
    // A store that is not in the index yet gets its file name when it is first
    // written: stores made and dropped without ever being written (an account
    // that never signs in) leave nothing behind, not even an index entry.
    Index index;
    if (readIndex(&index) == ReadResult::Unavailable) {
        qCWarning(lcSecureSettings) << "The store index is unavailable";
        memoryOnly_ = true;
    } else if (isPlainFileName(index.value(name_))) {
        fileName_ = index.value(name_);
    }
    qCDebug(lcSecureSettings) << "SecureSettings::SecureSettings" << name_ << fileName_;
    loadFile();
    writeTimer_.setSingleShot(true);
    writeTimer_.setInterval(writeDelayMs);
    // A coarse timer may fire up to 5 % early; the delay is a lower bound.
    writeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&writeTimer_, &QTimer::timeout, this, &SecureSettings::storeToFile);
}

SecureSettings::~SecureSettings()
{
    // A change made just before the owner goes away is still written.
    if (writeTimer_.isActive())
        storeToFile();
}

void SecureSettings::loadFile()
{
    if (fileName_.isEmpty())
        return;
    const QString path = pathOf(fileName_);
    QByteArray plain;
    switch (readProtected(path, &plain)) {
    case ReadResult::Ok:
        if (!plain.isEmpty() && !readFrom(plain)) {
            qCWarning(lcSecureSettings) << "Store file" << path << "is malformed";
            if (!moveAside(path)) {
                fileName_.clear();
                memoryOnly_ = true;
            }
        }
        break;
    case ReadResult::Damaged:
        break;
    case ReadResult::Unavailable:
        // Writing would replace a file we could not look at.
        qCWarning(lcSecureSettings) << "Store" << name_ << "is kept in memory only";
        fileName_.clear();
        memoryOnly_ = true;
        break;
    }
    SecureBytes::wipe(plain);
}

bool SecureSettings::readFrom(const QByteArray &stream)
{
    values_.clear();
    QDataStream in(stream);
    configure(in);
    qint32 count = 0;
    in >> count;
    bool ok = in.status() == QDataStream::Ok && count >= 0;
    for (qint32 i = 0; ok && i < count; ++i) {
        QString key;
        qint32 length = 0;
        in >> key >> length;
        // The length is checked against what is left before anything is
        // allocated, so a damaged count or length cannot ask for gigabytes.
        ok = in.status() == QDataStream::Ok && length >= 0 &&
             length <= in.device()->bytesAvailable();
        if (!ok)
            break;
        std::unique_ptr<SecureSettingsEntry> entry = SecureSettingsEntry::fromStream(in, length);
        ok = entry != nullptr;
        if (ok)
            insert(key, std::move(entry));
    }
    if (!ok)
        values_.clear();
    return ok;
}

void SecureSettings::writeTo(QByteArray *stream) const
{
    // The clear stream is sized up front, so it is never reallocated and no
    // stale copy of a value is left behind in freed memory.
    qint64 total = sizeof(qint32);
    for (const auto &pair : values_)
        total += sizeof(quint32) + qint64(pair.first.size()) * 2 + sizeof(qint32) +
                 pair.second->length();
    stream->clear();
    stream->reserve(int(total));
    const char *start = stream->constData();
    QBuffer buffer(stream);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    configure(out);
    out << qint32(values_.size());
    for (const auto &pair : values_) {
        out << pair.first;
        pair.second->withClearBuffer([&out](const char *data, int length) {
            out << qint32(length);
            out.writeRawData(data, length);
        });
    }
    Q_ASSERT(stream->constData() == start && stream->size() <= total);
    Q_UNUSED(start)
}

void SecureSettings::insert(const QString &key, std::unique_ptr<SecureSettingsEntry> entry)
{
    // The replaced entry's buffer is wiped by its destructor.
    values_[key] = std::move(entry);
}

void SecureSettings::changed()
{
    writeTimer_.start();
}

void SecureSettings::value(const QString &key, QString &value) const
{
    value.clear();
    const auto it = values_.find(key);
    if (it == values_.end())
        return;
    it->second->withClearBuffer([&value](const char *buffer, int length) {
        value = decodeText(buffer, SecureSettingsEntry::valueSize(buffer, length));
    });
}

void SecureSettings::secureValue(const QString &key, SecureBytes &value) const
{
    value = SecureBytes();
    const auto it = values_.find(key);
    if (it == values_.end())
        return;
    it->second->withClearBuffer([&value](const char *buffer, int length) {
        value = SecureBytes(buffer, SecureSettingsEntry::valueSize(buffer, length));
    });
}

void SecureSettings::setValue(const QString &key, const QString &value)
{
    QByteArray bytes = value.toUtf8();
    insert(key, SecureSettingsEntry::fromValue(bytes.constData(), bytes.size()));
    SecureBytes::wipe(bytes);
    changed();
}

void SecureSettings::setSecureValue(const QString &key, const SecureBytes &value)
{
    if (value.isEmpty())
        return;
    insert(key, SecureSettingsEntry::fromValue(value.constData(), value.size()));
    changed();
}

QStringList SecureSettings::keys() const
{
    QStringList result;
    result.reserve(int(values_.size()));
    for (const auto &pair : values_)
        result.append(pair.first);
    return result;
}

void SecureSettings::clear()
{
    values_.clear();
}

void SecureSettings::destroyStore()
{
    qCDebug(lcSecureSettings) << "SecureSettings::destroyStore" << name_;
    values_.clear();
    // A pending write would bring the file back.
    writeTimer_.stop();
    const bool onDisk = !memoryOnly_;
    memoryOnly_ = true;
    if (!onDisk)
        return;
    // Another object of the same store may have recorded it since this one
    // looked.
    QString fileName = fileName_;
    Index index;
    if (readIndex(&index) == ReadResult::Ok && index.contains(name_)) {
        const QString recorded = index.take(name_);
        writeIndex(index);
        if (fileName.isEmpty() && isPlainFileName(recorded))
            fileName = recorded;
    }
    if (!fileName.isEmpty())
        QFile::remove(pathOf(fileName));
    fileName_.clear();
}

void SecureSettings::storeToFile()
{
    writeTimer_.stop();
    if (memoryOnly_)
        return;
    if (fileName_.isEmpty())
        fileName_ = fileNameFor(name_);
    if (fileName_.isEmpty())
        return;

    QByteArray plain;
    writeTo(&plain);
    const bool ok = writeProtected(pathOf(fileName_), plain);
    SecureBytes::wipe(plain);
    if (!ok)
        return;
    qCDebug(lcSecureSettings) << "Store" << name_ << "written," << values_.size() << "entries";
    emit written();
}

QString SecureSettings::fileNameFor(const QString &name)
{
    Index index;
    const ReadResult result = readIndex(&index);
    if (result == ReadResult::Unavailable) {
        qCWarning(lcSecureSettings) << "The store index is unavailable";
        return QString();
    }
    const QString known = index.value(name);
    if (isPlainFileName(known))
        return known;
    if (!known.isEmpty())
        qCWarning(lcSecureSettings) << "Ignoring an unusable file name in the index";

    const QString fileName =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(".dat");
    index.insert(name, fileName);
    if (!writeIndex(index))
        return QString();
    return fileName;
}

QString SecureSettings::indexFileName()
{
    return QLatin1String(indexName);
}
