#include "platform/apppaths.h"
#include "platform/protecteddata.h"

#include <QtTest>

#include <sys/stat.h>

class tst_ProtectedData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void blobsDiffer();
    void rejected_data();
    void rejected();
    void keyFileIsPrivateAndKept();
    void unreadableKeyFileIsLeftAlone();
    void damagedKeyFileIsKeptAside();

private:
    QTemporaryDir dir_;
};

namespace {
const QByteArray entropy = QByteArrayLiteral("entropy for the tests");

QByteArray sealed(const QByteArray &plain, const QByteArray &ad = entropy)
{
    QByteArray blob;
    if (!ProtectedData::protect(plain, ad, &blob))
        return QByteArray();
    return blob;
}
} // namespace

void tst_ProtectedData::init()
{
    QVERIFY(dir_.isValid());
    ProtectedData::setKeyFilePathForTesting(dir_.filePath(QStringLiteral("user.key")));
}

void tst_ProtectedData::cleanup()
{
    ProtectedData::setKeyFilePathForTesting(QString());
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
}

void tst_ProtectedData::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("ad");

    QTest::newRow("empty") << QByteArray() << entropy;
    QTest::newRow("text") << QByteArray("hello") << entropy;
    QTest::newRow("binary with NULs") << QByteArray("\0\x01\xff\0", 4) << entropy;
    QTest::newRow("large") << QByteArray(1 << 20, 'x') << entropy;
    QTest::newRow("no entropy") << QByteArray("hello") << QByteArray();
}

void tst_ProtectedData::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, ad);

    QByteArray blob;
    QVERIFY(ProtectedData::protect(plain, ad, &blob));
    QCOMPARE(blob.size(), ProtectedData::NonceSize + plain.size() + ProtectedData::TagSize);
    if (!plain.isEmpty())
        QVERIFY(!blob.contains(plain));

    QByteArray back;
    QVERIFY(ProtectedData::unprotect(blob, ad, &back));
    QCOMPARE(back, plain);

    // The key is reloaded from its file: a later run reads the same blob.
    ProtectedData::setKeyFilePathForTesting(ProtectedData::keyFilePath());
    QVERIFY(ProtectedData::unprotect(blob, ad, &back));
    QCOMPARE(back, plain);
}

void tst_ProtectedData::blobsDiffer()
{
    // A fresh nonce per call: equal inputs never give equal blobs.
    const QByteArray a = sealed("same");
    const QByteArray b = sealed("same");
    QVERIFY(!a.isEmpty());
    QVERIFY(a != b);
    QVERIFY(a.left(ProtectedData::NonceSize) != b.left(ProtectedData::NonceSize));
}

void tst_ProtectedData::rejected_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("position");

    QTest::newRow("other key file (another user)") << "otherkey" << 0;
    QTest::newRow("other entropy") << "entropy" << 0;
    QTest::newRow("no entropy") << "noentropy" << 0;
    QTest::newRow("flipped nonce byte") << "flip" << 0;
    QTest::newRow("flipped last nonce byte") << "flip" << ProtectedData::NonceSize - 1;
    QTest::newRow("flipped first cipher byte") << "flip" << ProtectedData::NonceSize;
    QTest::newRow("flipped middle byte") << "flip" << ProtectedData::NonceSize + 5;
    QTest::newRow("flipped tag byte") << "flip" << -1;
    QTest::newRow("truncated by one") << "truncate" << 1;
    QTest::newRow("only nonce and tag") << "truncate" << 10;
    QTest::newRow("shorter than nonce and tag") << "truncate" << 11;
    QTest::newRow("empty blob") << "empty" << 0;
    QTest::newRow("extended by one") << "extend" << 0;
}

void tst_ProtectedData::rejected()
{
    QFETCH(QString, damage);
    QFETCH(int, position);

    const QByteArray plain("ten bytes!");
    QByteArray blob = sealed(plain);
    QVERIFY(!blob.isEmpty());
    QByteArray ad = entropy;

    if (damage == "otherkey")
        ProtectedData::setKeyFilePathForTesting(dir_.filePath(QStringLiteral("other.key")));
    else if (damage == "entropy")
        ad[0] = char(ad.at(0) ^ 1);
    else if (damage == "noentropy")
        ad.clear();
    else if (damage == "flip") {
        const int at = position < 0 ? blob.size() - 1 : position;
        blob[at] = char(blob.at(at) ^ 0x01);
    } else if (damage == "truncate")
        blob.chop(position);
    else if (damage == "empty")
        blob.clear();
    else if (damage == "extend")
        blob.append('\0');

    QByteArray out("left over");
    QVERIFY(!ProtectedData::unprotect(blob, ad, &out));
    QVERIFY(out.isEmpty());
}

void tst_ProtectedData::keyFileIsPrivateAndKept()
{
    QVERIFY(ProtectedData::isAvailable());
    const QString path = ProtectedData::keyFilePath();
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // Loading an existing key never rewrites it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ProtectedData::setKeyFilePathForTesting(path);
    QVERIFY(!sealed("x").isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);

    // The default key lives in the data directory.
    ProtectedData::setKeyFilePathForTesting(QString());
    QVERIFY(ProtectedData::keyFilePath().startsWith(AppPaths::appDataPath()));
}

void tst_ProtectedData::unreadableKeyFileIsLeftAlone()
{
    const QByteArray blob = sealed("secret");
    const QString path = ProtectedData::keyFilePath();
    const QString away = path + QStringLiteral(".away");
    QVERIFY(QFile::rename(path, away));

    // Something that exists under the key's name but cannot be read as a file
    // (a directory fails to open even for root).
    QVERIFY(QDir().mkdir(path));
    ProtectedData::setKeyFilePathForTesting(path);
    QVERIFY(!ProtectedData::isAvailable());
    QByteArray out;
    QVERIFY(!ProtectedData::unprotect(blob, entropy, &out));
    QVERIFY(sealed("y").isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), QStringList{QFileInfo(away).fileName()});

    // Once the key can be read again, it works: the next call retries.
    QVERIFY(QDir().rmdir(path));
    QVERIFY(QFile::rename(away, path));
    QVERIFY(ProtectedData::unprotect(blob, entropy, &out));
    QCOMPARE(out, QByteArray("secret"));
}

void tst_ProtectedData::damagedKeyFileIsKeptAside()
{
    const QByteArray blob = sealed("secret");
    const QString path = ProtectedData::keyFilePath();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray damaged = file.readAll();
    damaged[12] = char(damaged.at(12) ^ 0x40);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(damaged), qint64(damaged.size()));
    file.close();

    ProtectedData::setKeyFilePathForTesting(path);
    QByteArray out;
    QVERIFY(!ProtectedData::unprotect(blob, entropy, &out));
    QVERIFY(ProtectedData::isAvailable());

    // The damaged bytes are still on disk beside the new key.
    const QStringList aside = QDir(dir_.path()).entryList({QStringLiteral("user.key.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir_.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    QVERIFY(QFile::exists(path));
    QVERIFY(!sealed("new").isEmpty());
}

QTEST_GUILESS_MAIN(tst_ProtectedData)
#include "tst_protecteddata.moc"
