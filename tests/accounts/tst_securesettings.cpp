/*
 * Exercises SecureSettings, a named key-value store whose entries are sealed with ProtectedData
 * and written to a data file with a generated name, with a sealed index mapping each store name to
 * its file name. init() empties the data directory before each test, except the key files, and
 * cleanup() restores the default key path. The helpers read the files without the class. They
 * unseal with the same entropy the store uses and parse the stream format directly: a count, then
 * key, length and raw buffer per entry, or a serialized QMap for the index. That lets tests check
 * the on-disk layout, forge damaged files and inspect what is moved aside.
 */
#include "accounts/securesettings.h"
#include "platform/apppaths.h"
#include "platform/protecteddata.h"

#include <QtTest>

#include <memory>

// Each test slot is wrapped by init() and cleanup(); a _data slot supplies the rows for the slot
// of the same name.
class tst_SecureSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripAcrossInstances_data();
    void roundTripAcrossInstances();
    void fileLayout();
    void sameNameSharesFile();
    void unwrittenStoreLeavesNoTrace();
    void secureValues();
    void keysInAscendingOrder();
    void burstGivesOneWrite();
    void clearIsNotWrittenUntilNextChange();
    void destroyStore();
    void deletedIndexStartsEmptyUnderNewName();
    void unreadableStoreFile_data();
    void unreadableStoreFile();
    void unreadableIndexFile_data();
    void unreadableIndexFile();
    void unusualBuffersAreRead_data();
    void unusualBuffersAreRead();
    void unsafeFileNameInIndexIsIgnored();
    void unavailableKeyLeavesFilesAlone();
};

namespace {

// Additional data passed to every seal and unseal here; store and index files only open with it,
// which is why the other-entropy case counts as unreadable.
const QByteArray entropy =
    QByteArrayLiteral("Hx7TqLm2Vb9RcNw4Kp1ZsDf8Gj3Ye6UaQo5Wt0Xi2Bn7Mv4Rk9Lc1Hs6Pz3Jd8Fu");

// The data path is concatenated directly with the file name, so the path returned must already end
// in a separator.
QString dataPath(const QString &fileName)
{
    return AppPaths::appDataPath() + fileName;
}

QString indexPath()
{
    return dataPath(SecureSettings::indexFileName());
}

// Returns an empty array when the file cannot be opened, so to callers a missing file and an empty
// one look alike.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here record a failure and return from this helper only; the calling test
// goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Returns an empty array when protect() fails; the damage tests check for that before writing the
// result.
QByteArray seal(const QByteArray &plain, const QByteArray &ad = entropy)
{
    QByteArray blob;
    return ProtectedData::protect(plain, ad, &blob) ? blob : QByteArray();
}

// Seals under the key at keyFile, then restores the default key path, so only this one blob uses
// the other key.
QByteArray sealWithOtherKey(const QByteArray &plain, const QString &keyFile)
{
    ProtectedData::setKeyFilePathForTesting(keyFile);
    const QByteArray blob = seal(plain);
    ProtectedData::setKeyFilePathForTesting(QString());
    return blob;
}

// A store stream as the store writes it: count, then key, length, raw buffer.
QByteArray storeStream(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray plain;
    QDataStream out(&plain, QIODevice::WriteOnly);
    // Count and lengths are qint32 and each buffer is raw bytes, not a QByteArray serialization:
    // key "k" with buffer "value" plus NUL is 4 + 6 + 4 + 6 bytes after the count.
    out << qint32(entries.size());
    for (const auto &entry : entries) {
        out << entry.first << qint32(entry.second.size());
        out.writeRawData(entry.second.constData(), entry.second.size());
    }
    return plain;
}

// The raw buffers of a store file, decrypted with the user's key.
QMap<QString, QByteArray> storeBuffers(const QString &fileName)
{
    // An unseal failure returns an empty map, the same as a store with no entries.
    QMap<QString, QByteArray> result;
    QByteArray plain;
    if (!ProtectedData::unprotect(readAll(dataPath(fileName)), entropy, &plain))
        return result;
    QDataStream in(plain);
    qint32 count = 0;
    in >> count;
    // Stops at the first stream error, so a stream cut short yields only the entries read before
    // it.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        qint32 length = 0;
        in >> key >> length;
        // Zero-filled to the declared length, then overwritten by readRawData.
        QByteArray buffer(length, '\0');
        in.readRawData(buffer.data(), length);
        result.insert(key, buffer);
    }
    return result;
}

QMap<QString, QString> indexContents()
{
    // Empty when the index is missing or cannot be unsealed.
    QMap<QString, QString> index;
    QByteArray plain;
    if (ProtectedData::unprotect(readAll(indexPath()), entropy, &plain)) {
        QDataStream in(plain);
        in >> index;
    }
    return index;
}

// Files the store has moved aside as unreadable; each is named after the damaged file plus
// ".unreadable-" and a suffix.
QStringList filesAside()
{
    return QDir(AppPaths::appDataPath()).entryList({QStringLiteral("*.unreadable-*")});
}

// Starts from an empty string, so a key that value() does not fill reads as empty.
QString valueOf(SecureSettings &store, const QString &key)
{
    QString value;
    store.value(key, value);
    return value;
}

} // namespace

void tst_SecureSettings::init()
{
    // Fresh data directory for each test; the user's key stays.
    QDir dir(AppPaths::appDataPath());
    // Hidden is included so dot-files go too; only files are listed, so subdirectories survive.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files) {
        // Every other file goes, the index included, and a failed removal fails the test before it
        // starts.
        if (!file.endsWith(QLatin1String(".key")))
            QVERIFY(dir.remove(file));
    }
}

void tst_SecureSettings::cleanup()
{
    // Runs even when a test failed between setting another key path and resetting it, so the next
    // test uses the user's key again.
    ProtectedData::setKeyFilePathForTesting(QString());
}

void tst_SecureSettings::roundTripAcrossInstances_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QStringLiteral("https://corvane.example:8443");
    // A null QString must compare equal to the empty string read back.
    QTest::newRow("empty") << QString();
    // These rows sit around the 16-byte block: with the NUL after the value they take 16, 17 and
    // 18 bytes, which pad to 16, 32 and 32.
    QTest::newRow("15 bytes") << QStringLiteral("123456789012345");
    QTest::newRow("16 bytes") << QStringLiteral("1234567890123456");
    QTest::newRow("17 bytes") << QStringLiteral("12345678901234567");
    QTest::newRow("non-ascii") << QString::fromUtf8("B\xc3\xbcro \xe2\x82\xac \xf0\x9f\x94\x91");
    // The byte order mark must come back as part of the text, not be dropped when the bytes are
    // decoded.
    QTest::newRow("leading byte order mark") << QString::fromUtf8("\xef\xbb\xbfx");
}

void tst_SecureSettings::roundTripAcrossInstances()
{
    QFETCH(QString, text);
    {
        SecureSettings store(QStringLiteral("settings"));
        store.setValue(QStringLiteral("key"), text);
        QCOMPARE(valueOf(store, QStringLiteral("key")), text);
        // Destroyed right away: the pending write happens in the destructor.
    }
    // A second object of the same name finds the file through the index and loads it on
    // construction, with no explicit read.
    SecureSettings again(QStringLiteral("settings"));
    QCOMPARE(again.keys(), QStringList{QStringLiteral("key")});
    QCOMPARE(valueOf(again, QStringLiteral("key")), text);
    // A key never set reads as an empty string.
    QCOMPARE(valueOf(again, QStringLiteral("missing")), QString());
}

void tst_SecureSettings::fileLayout()
{
    SecureSettings store(QStringLiteral("layout"));
    store.setValue(QStringLiteral("a16"), QStringLiteral("1234567890123456"));
    store.setValue(QStringLiteral("b15"), QStringLiteral("123456789012345"));
    store.setValue(QStringLiteral("empty"), QString());
    // storeToFile writes at once rather than waiting for the pending write.
    store.storeToFile();

    const QMap<QString, QByteArray> buffers = storeBuffers(store.fileName());
    // Keys appear in the file in the same order keys() reports.
    QCOMPARE(buffers.keys(), store.keys());
    // The value, a NUL, padding to whole 16-byte blocks.
    QCOMPARE(buffers.value(QStringLiteral("a16")),
             QByteArray("1234567890123456") + QByteArray(16, '\0'));
    // 15 bytes plus a NUL fill one block exactly; the 16-byte value above needs 17 bytes and so
    // takes two blocks, 32.
    QCOMPARE(buffers.value(QStringLiteral("b15")), QByteArray("123456789012345") + '\0');
    // An empty value is its NUL alone, padded to one block of 16 bytes.
    QCOMPARE(buffers.value(QStringLiteral("empty")), QByteArray(16, '\0'));

    // The store's name never appears on disk, not even inside the index in clear.
    QVERIFY(!readAll(indexPath()).contains("layout"));
    // Unsealed, the index maps the store name to its generated file name.
    QCOMPARE(indexContents().value(QStringLiteral("layout")), store.fileName());
}

void tst_SecureSettings::sameNameSharesFile()
{
    SecureSettings first(QStringLiteral("hosts"));
    SecureSettings second(QStringLiteral("hosts"));
    SecureSettings other(QStringLiteral("connections"));
    // Named on the first write; the other object of the same store takes that
    // name when it writes.
    for (SecureSettings *store : {&first, &other, &second}) {
        // Each store writes its own name as the value of "k".
        store->setValue(QStringLiteral("k"), store->name());
        store->storeToFile();
    }

    QCOMPARE(second.fileName(), first.fileName());
    // fileNameFor resolves a name through the index without constructing a store.
    QCOMPARE(SecureSettings::fileNameFor(QStringLiteral("hosts")), first.fileName());
    QVERIFY(other.fileName() != first.fileName());

    // A UUID without braces, then ".dat".
    const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                                    "[0-9a-f]{4}-[0-9a-f]{12}\\.dat$"));
    QVERIFY2(pattern.match(first.fileName()).hasMatch(), qPrintable(first.fileName()));
    // Two entries, one per distinct name, though three objects wrote.
    QCOMPARE(indexContents().size(), 2);
}

void tst_SecureSettings::unwrittenStoreLeavesNoTrace()
{
    {
        SecureSettings unused(QStringLiteral("never written"));
        // No file name is assigned until the first write.
        QVERIFY(unused.fileName().isEmpty());
        QVERIFY(unused.keys().isEmpty());
        // Destroyed before its pending change reached the disk.
        SecureSettings destroyed(QStringLiteral("destroyed"));
        destroyed.setValue(QStringLiteral("k"), QStringLiteral("v"));
        // The pending change is dropped here, so the destructor has nothing to write.
        destroyed.destroyStore();
    }
    QVERIFY(indexContents().isEmpty());
    // Only .dat files are checked, since the key files stay.
    QCOMPARE(QDir(AppPaths::appDataPath()).entryList({QStringLiteral("*.dat")}), QStringList());

    // The first write records the store, and the next object finds it.
    {
        SecureSettings store(QStringLiteral("written"));
        // No storeToFile: the write happens in the destructor when the scope ends.
        store.setValue(QStringLiteral("k"), QStringLiteral("v"));
    }
    QCOMPARE(indexContents().keys(), QStringList{QStringLiteral("written")});
    SecureSettings again(QStringLiteral("written"));
    QCOMPARE(again.fileName(), indexContents().value(QStringLiteral("written")));
    QCOMPARE(valueOf(again, QStringLiteral("k")), QStringLiteral("v"));
}

void tst_SecureSettings::secureValues()
{
    const QByteArray latin1("p\xe4ss\xff", 5);
    {
        SecureSettings store(QStringLiteral("account"));
        QSignalSpy spy(&store, &SecureSettings::written);

        // An empty secure value is ignored: nothing stored, nothing written.
        store.setSecureValue(QStringLiteral("ignored"), SecureBytes());
        QVERIFY(store.keys().isEmpty());
        store.storeToFile();
        // storeToFile still writes and emits written with no entries; the file then holds a zero
        // count.
        QCOMPARE(spy.count(), 1);
        QVERIFY(storeBuffers(store.fileName()).isEmpty());

        store.setSecureValue(QStringLiteral("[password]"),
                             SecureBytes(latin1.constData(), latin1.size()));
        store.setValue(QStringLiteral("cn"), QStringLiteral("alice"));
    }
    SecureSettings store(QStringLiteral("account"));
    SecureBytes password;
    store.secureValue(QStringLiteral("[password]"), password);
    QCOMPARE(QByteArray(password.constData(), password.size()), latin1);
    // SecureBytes keeps a NUL after its last byte, so reading index size stays inside the buffer
    // and constData() works as a C string.
    QCOMPARE(password.constData()[password.size()], '\0');
    // Bytes that are not UTF-8 read back as Latin-1 text.
    QCOMPARE(valueOf(store, QStringLiteral("[password]")), QString::fromLatin1(latin1));

    SecureBytes user;
    store.secureValue(QStringLiteral("cn"), user);
    // An ordinary text value read as secure bytes gives its bytes, with no terminator counted in
    // size.
    QCOMPARE(user, SecureBytes("alice", 5));
    SecureBytes missing("x", 1);
    store.secureValue(QStringLiteral("missing"), missing);
    // A missing key empties the output rather than leaving its earlier content.
    QVERIFY(missing.isEmpty());
}

void tst_SecureSettings::keysInAscendingOrder()
{
    SecureSettings store(QStringLiteral("keys"));
    const QStringList inserted = {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("C"),
                                  QStringLiteral("a"), QStringLiteral("aa")};
    for (const QString &key : inserted)
        store.setValue(key, key);
    // The repeated "a" collapses to one key, and keys sort by code point, so "C" (0x43) comes
    // before "a" (0x61).
    const QStringList expected = {QStringLiteral("C"), QStringLiteral("a"), QStringLiteral("aa"),
                                  QStringLiteral("b")};
    QCOMPARE(store.keys(), expected);
    store.storeToFile();
    // The file keeps the same ascending order.
    QCOMPARE(storeBuffers(store.fileName()).keys(), expected);
}

void tst_SecureSettings::burstGivesOneWrite()
{
    SecureSettings store(QStringLiteral("burst"));
    QSignalSpy written(&store, &SecureSettings::written);
    for (int i = 0; i < 10; ++i) {
        store.setValue(QStringLiteral("counter"), QString::number(i));
        // Events are processed between changes so any timer the store starts can fire; a count of
        // one shows the ten changes share a single write.
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
    // Nothing else is pending.
    QTest::qWait(800);
    QCOMPARE(written.count(), 1);

    SecureSettings reader(QStringLiteral("burst"));
    // The one write carries the last value set, 9.
    QCOMPARE(valueOf(reader, QStringLiteral("counter")), QStringLiteral("9"));
}

void tst_SecureSettings::clearIsNotWrittenUntilNextChange()
{
    SecureSettings store(QStringLiteral("clear"));
    QSignalSpy written(&store, &SecureSettings::written);
    store.setValue(QStringLiteral("old"), QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);

    // clear() empties memory but schedules nothing: 800 ms later there is still one write and the
    // file still holds "old".
    store.clear();
    QVERIFY(store.keys().isEmpty());
    QTest::qWait(800);
    QCOMPARE(written.count(), 1);
    QCOMPARE(storeBuffers(store.fileName()).keys(), QStringList{QStringLiteral("old")});

    store.setValue(QStringLiteral("new"), QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 10000);
    // The next change writes the whole current content, so "old" is gone from the file.
    QCOMPARE(storeBuffers(store.fileName()).keys(), QStringList{QStringLiteral("new")});
}

void tst_SecureSettings::destroyStore()
{
    // A second store shows that destroyStore removes only its own file and index entry.
    SecureSettings keep(QStringLiteral("keep"));
    keep.setValue(QStringLiteral("k"), QStringLiteral("v"));
    keep.storeToFile();

    auto store = std::make_unique<SecureSettings>(QStringLiteral("account-1"));
    store->setValue(QStringLiteral("cn"), QStringLiteral("bob"));
    store->storeToFile();
    const QString fileName = store->fileName();
    QVERIFY(QFile::exists(dataPath(fileName)));

    // A change still pending when the store is destroyed must not bring the
    // file back, neither from the timer nor from the destructor.
    store->setValue(QStringLiteral("cn"), QStringLiteral("carol"));
    store->destroyStore();
    QVERIFY(store->keys().isEmpty());
    QVERIFY(!QFile::exists(dataPath(fileName)));
    QVERIFY(!indexContents().contains(QStringLiteral("account-1")));
    QVERIFY(indexContents().contains(QStringLiteral("keep")));
    // Long enough for a pending timer write to fire.
    QTest::qWait(700);
    // Runs the destructor, the other place a pending change could be written.
    store.reset();
    QVERIFY(!QFile::exists(dataPath(fileName)));

    SecureSettings again(QStringLiteral("account-1"));
    QVERIFY(again.keys().isEmpty());
    again.setValue(QStringLiteral("cn"), QStringLiteral("dave"));
    again.storeToFile();
    // A store recreated under the same name gets a new file name.
    QVERIFY(again.fileName() != fileName);
    SecureSettings kept(QStringLiteral("keep"));
    QCOMPARE(valueOf(kept, QStringLiteral("k")), QStringLiteral("v"));
}

void tst_SecureSettings::deletedIndexStartsEmptyUnderNewName()
{
    QString oldFile;
    {
        SecureSettings store(QStringLiteral("settings"));
        store.setValue(QStringLiteral("k"), QStringLiteral("v"));
        store.storeToFile();
        oldFile = store.fileName();
    }
    // With the index gone, the mapping from name to file is lost.
    QVERIFY(QFile::remove(indexPath()));

    SecureSettings store(QStringLiteral("settings"));
    QVERIFY(store.keys().isEmpty());
    store.storeToFile();
    QVERIFY(!store.fileName().isEmpty());
    // A new file name is generated rather than the old one being found again.
    QVERIFY(store.fileName() != oldFile);
    // The old store file stays on disk, unused.
    QVERIFY(QFile::exists(dataPath(oldFile)));
}

void tst_SecureSettings::unreadableStoreFile_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("garbage") << "garbage";
    QTest::newRow("blob cut short") << "cut";
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("another user's key") << "otherkey";
    QTest::newRow("other entropy") << "otherentropy";
    QTest::newRow("stream cut in a buffer") << "stream-cut";
    QTest::newRow("stream with an absurd count") << "stream-count";
    QTest::newRow("stream with an absurd length") << "stream-length";
    QTest::newRow("stream with a negative length") << "stream-negative";
    QTest::newRow("stream with a negative count") << "stream-negative-count";
    QTest::newRow("stream with an odd key length") << "stream-oddkey";
}

void tst_SecureSettings::unreadableStoreFile()
{
    QFETCH(QString, damage);

    QString fileName;
    {
        SecureSettings store(QStringLiteral("victim"));
        store.setValue(QStringLiteral("k"), QStringLiteral("value"));
        store.storeToFile();
        fileName = store.fileName();
    }
    const QString path = dataPath(fileName);
    QByteArray blob = readAll(path);
    QVERIFY(!blob.isEmpty());

    const QByteArray good = storeStream({{QStringLiteral("k"), QByteArray("value\0", 6)}});
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    if (damage == "garbage") {
        blob = QByteArray(100, 'x');
    } else if (damage == "cut") {
        // One byte short of what was written.
        blob.chop(1);
    } else if (damage == "flip") {
        // Toggles one bit of byte 30; the blob must be longer than 30 bytes.
        blob[30] = char(blob.at(30) ^ 0x20);
    } else if (damage == "otherkey") {
        QTemporaryDir other;
        blob = sealWithOtherKey(good, other.filePath(QStringLiteral("other.key")));
    } else if (damage == "otherentropy") {
        blob = seal(good, QByteArrayLiteral("some other entropy"));
    } else if (damage == "stream-cut") {
        // Sealed correctly, but the stream ends 3 bytes early, inside the 6-byte buffer of "value"
        // plus NUL.
        blob = seal(good.left(good.size() - 3));
    } else if (damage == "stream-count") {
        // Claims 2147483647 entries but holds one.
        out << qint32(0x7fffffff) << QStringLiteral("k") << qint32(16);
        out.writeRawData("value\0\0\0\0\0\0\0\0\0\0\0", 16);
        blob = seal(raw);
    } else if (damage == "stream-length") {
        // Declares a buffer of 2147483632 bytes and supplies five.
        out << qint32(1) << QStringLiteral("k") << qint32(0x7ffffff0);
        out.writeRawData("value", 5);
        blob = seal(raw);
    } else if (damage == "stream-negative") {
        out << qint32(1) << QStringLiteral("k") << qint32(-16);
        blob = seal(raw);
    } else if (damage == "stream-negative-count") {
        // Count -1, followed by a key and nothing else.
        out << qint32(-1) << QStringLiteral("k");
        blob = seal(raw);
    } else if (damage == "stream-oddkey") {
        // The key is written by hand with a byte length of 3; QDataStream stores QString as
        // UTF-16, so an odd length cannot hold whole characters.
        out << qint32(1) << quint32(3);
        out.writeRawData("abc", 3);
        out << qint32(16);
        out.writeRawData(QByteArray(16, '\0').constData(), 16);
        blob = seal(raw);
    }
    QVERIFY(!blob.isEmpty());
    writeAll(path, blob);

    SecureSettings store(QStringLiteral("victim"));
    // The store keeps the file name from the index even though the content could not be read.
    QCOMPARE(store.fileName(), fileName);
    QVERIFY(store.keys().isEmpty());

    // The unreadable bytes are kept beside, untouched.
    const QStringList aside = filesAside();
    QCOMPARE(aside.size(), 1);
    QVERIFY(aside.first().startsWith(fileName + QLatin1String(".unreadable-")));
    QCOMPARE(readAll(dataPath(aside.first())), blob);

    // The store goes on working under its file name.
    store.setValue(QStringLiteral("fresh"), QStringLiteral("1"));
    store.storeToFile();
    SecureSettings reader(QStringLiteral("victim"));
    // Only the new key: nothing from the damaged file is carried over.
    QCOMPARE(reader.keys(), QStringList{QStringLiteral("fresh")});
}

void tst_SecureSettings::unreadableIndexFile_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("garbage") << "garbage";
    QTest::newRow("another user's key") << "otherkey";
    QTest::newRow("stream cut short") << "stream-cut";
    QTest::newRow("stream with an absurd count") << "stream-count";
}

void tst_SecureSettings::unreadableIndexFile()
{
    QFETCH(QString, damage);

    QString oldFile;
    {
        SecureSettings store(QStringLiteral("settings"));
        store.setValue(QStringLiteral("k"), QStringLiteral("v"));
        store.storeToFile();
        oldFile = store.fileName();
    }
    QByteArray index;
    QByteArray plain;
    // The valid index, unsealed, is the starting point for the damaged variants.
    QVERIFY(ProtectedData::unprotect(readAll(indexPath()), entropy, &plain));
    if (damage == "garbage") {
        index = QByteArray(64, '\x01');
    } else if (damage == "otherkey") {
        QTemporaryDir other;
        index = sealWithOtherKey(plain, other.filePath(QStringLiteral("other.key")));
    } else if (damage == "stream-cut") {
        // Cuts 2 bytes, one UTF-16 character, off the file name that ends the serialized map.
        index = seal(plain.left(plain.size() - 2));
    } else if (damage == "stream-count") {
        QByteArray raw;
        QDataStream out(&raw, QIODevice::WriteOnly);
        // Claims a million pairs but gives one.
        out << qint32(1000000) << QStringLiteral("settings") << oldFile;
        index = seal(raw);
    }
    QVERIFY(!index.isEmpty());
    writeAll(indexPath(), index);

    SecureSettings store(QStringLiteral("settings"));
    // The store's file can no longer be found, so it starts empty.
    QVERIFY(store.keys().isEmpty());
    store.storeToFile();
    QVERIFY(!store.fileName().isEmpty());
    QVERIFY(store.fileName() != oldFile);
    // The old store file is left untouched on disk.
    QVERIFY(QFile::exists(dataPath(oldFile)));
    const QStringList aside = filesAside();
    QCOMPARE(aside.size(), 1);
    // The file moved aside is the damaged index, byte for byte.
    QCOMPARE(readAll(dataPath(aside.first())), index);
    // A new, readable index.
    QCOMPARE(indexContents().value(QStringLiteral("settings")), store.fileName());
}

void tst_SecureSettings::unusualBuffersAreRead_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("value");

    // Five bytes, neither block-padded nor NUL-terminated, still read as the whole value.
    QTest::newRow("no padding, no NUL") << QByteArray("abcde") << QStringLiteral("abcde");
    QTest::newRow("whole block without NUL")
        << QByteArray("0123456789abcdef") << QStringLiteral("0123456789abcdef");
    QTest::newRow("zero length") << QByteArray() << QString();
    // Reading stops at the first NUL, so the bytes after it are dropped.
    QTest::newRow("bytes after the NUL") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
}

void tst_SecureSettings::unusualBuffersAreRead()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QString, value);

    SecureSettings store(QStringLiteral("unusual"));
    // readFrom parses a plain, unsealed stream directly, so buffers can be crafted without going
    // through a write.
    QVERIFY(store.readFrom(storeStream({{QStringLiteral("k"), buffer}})));
    QCOMPARE(valueOf(store, QStringLiteral("k")), value);

    // Written back in the usual form: value, NUL, whole blocks.
    store.storeToFile();
    const QByteArray written = storeBuffers(store.fileName()).value(QStringLiteral("k"));
    // Each case is written in the usual form: "abcde" becomes "abcde", a NUL and 10 bytes of
    // padding, 16 in all.
    QCOMPARE(written.size() % 16, 0);
    QVERIFY(written.size() > 0);
    // constData() stops at the first NUL, so only the value part is compared.
    QCOMPARE(QByteArray(written.constData()), value.toUtf8());

    // A later entry with the same key replaces an earlier one.
    QVERIFY(store.readFrom(storeStream({{QStringLiteral("k"), QByteArray("first")},
                                        {QStringLiteral("k"), QByteArray("second")}})));
    QCOMPARE(store.keys(), QStringList{QStringLiteral("k")});
    QCOMPARE(valueOf(store, QStringLiteral("k")), QStringLiteral("second"));
}

void tst_SecureSettings::unsafeFileNameInIndexIsIgnored()
{
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    QMap<QString, QString> index;
    // Each entry names a path outside the data directory, the index file itself, or a hidden file.
    index.insert(QStringLiteral("a"), QStringLiteral("../outside.dat"));
    index.insert(QStringLiteral("b"), SecureSettings::indexFileName());
    index.insert(QStringLiteral("c"), QStringLiteral(".hidden"));
    // Written with QMap's own stream operator, the layout indexContents reads back.
    out << index;
    writeAll(indexPath(), seal(raw));

    for (const QString &name : index.keys()) {
        const QString fileName = SecureSettings::fileNameFor(name);
        // Each unsafe name is replaced by a new one, and the index then records that new name.
        QVERIFY2(fileName != index.value(name), qPrintable(name));
        QVERIFY(!fileName.contains(QLatin1Char('/')));
        QCOMPARE(indexContents().value(name), fileName);
    }
}

void tst_SecureSettings::unavailableKeyLeavesFilesAlone()
{
    QString fileName;
    {
        SecureSettings store(QStringLiteral("settings"));
        store.setValue(QStringLiteral("k"), QStringLiteral("v"));
        store.storeToFile();
        fileName = store.fileName();
    }
    const QByteArray storeBytes = readAll(dataPath(fileName));
    const QByteArray indexBytes = readAll(indexPath());

    // A key file that exists but cannot be read.
    QTemporaryDir dir;
    // The directory path exists but cannot be read as a key file.
    ProtectedData::setKeyFilePathForTesting(dir.path());
    {
        SecureSettings store(QStringLiteral("settings"));
        // Without the key the index cannot be read, so no file name is known.
        QVERIFY(store.fileName().isEmpty());
        QVERIFY(store.keys().isEmpty());
        store.setValue(QStringLiteral("k"), QStringLiteral("changed"));
        // Changes still work in memory while the key is unavailable.
        QCOMPARE(valueOf(store, QStringLiteral("k")), QStringLiteral("changed"));
    }
    // Nothing is moved aside and neither file changes, so a missing key is not treated as damage.
    QVERIFY(filesAside().isEmpty());
    QCOMPARE(readAll(dataPath(fileName)), storeBytes);
    QCOMPARE(readAll(indexPath()), indexBytes);

    ProtectedData::setKeyFilePathForTesting(QString());
    SecureSettings store(QStringLiteral("settings"));
    // With the key back, the value written before is intact.
    QCOMPARE(valueOf(store, QStringLiteral("k")), QStringLiteral("v"));
}

QTEST_GUILESS_MAIN(tst_SecureSettings)
#include "tst_securesettings.moc"
