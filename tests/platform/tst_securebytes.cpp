/*
 * Checks SecureBytes, a byte buffer for secrets. The tests cover construction from raw bytes and
 * from a QString, copies that share one buffer, reading stored bytes back as text, byte-exact
 * equality, wiping a QString or QByteArray in place, and carrying a value in a QVariant. Each
 * data-driven test has a _data slot that adds named rows, which the slot of the same name then
 * reads through QFETCH. Across the tests the class is expected to keep a NUL after its last byte,
 * never return a null constData, and let copies point at the same buffer.
 */
#include "platform/securebytes.h"

#include <QtTest>

// QtTest runs these private slots in the order they are declared, and calls each _data slot before
// the slot of the same name to supply its rows.
class tst_SecureBytes : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void copiesShareOneBuffer();
    void fromUtf8_data();
    void fromUtf8();
    void storedBytesAsText_data();
    void storedBytesAsText();
    void equality_data();
    void equality();
    void wipeString();
    void wipeByteArray();
    void queuedSignalArgument();
};

void tst_SecureBytes::construction_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("size");

    // A null QByteArray sends the test down the default constructor. The "empty" row is non-null
    // with length zero, so it goes through the pointer-and-size constructor instead.
    QTest::newRow("default") << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("text") << QByteArray("s3cret") << 6;
    // Embedded NUL bytes are part of the value; size() is not strlen().
    QTest::newRow("embedded NUL") << QByteArray("ab\0cd", 5) << 5;
    // Bytes above 0x7f are stored unchanged and each one counts once in size(), so three bytes
    // give a size of 3.
    QTest::newRow("high bytes") << QByteArray("\xff\xfe\x80", 3) << 3;
}

void tst_SecureBytes::construction()
{
    QFETCH(QByteArray, input);
    QFETCH(int, size);

    const SecureBytes bytes =
        input.isNull() ? SecureBytes() : SecureBytes(input.constData(), input.size());
    QCOMPARE(bytes.size(), size);
    QCOMPARE(bytes.isEmpty(), size == 0);
    // Even an empty value must return a real pointer, because the terminator check that follows
    // reads one byte past size() in every row.
    QVERIFY(bytes.constData() != nullptr);
    // In every row size equals the input's length, so left(size) is the whole input. A null and an
    // empty QByteArray compare equal, which lets the "default" row pass.
    QCOMPARE(QByteArray(bytes.constData(), bytes.size()), input.left(size));
    // The byte after the value is always a terminator.
    QCOMPARE(bytes.constData()[bytes.size()], '\0');
}

void tst_SecureBytes::copiesShareOneBuffer()
{
    QByteArray source("password");
    SecureBytes original(source.constData(), source.size());
    SecureBytes copy = original;
    // Equal pointers show that copying shares the buffer instead of duplicating the bytes.
    QCOMPARE(copy.constData(), original.constData());

    // The copy owns its bytes: changing the source afterwards changes neither.
    source.fill('x');
    // QByteArray(const char *) reads up to the first NUL, so this check relies on the terminator
    // after the value.
    QCOMPARE(QByteArray(copy.constData()), QByteArray("password"));

    // Releasing one holder leaves the other intact.
    original = SecureBytes();
    // Reassigning releases only original's hold. The shared buffer lives on while copy still
    // refers to it.
    QVERIFY(original.isEmpty());
    QCOMPARE(QByteArray(copy.constData()), QByteArray("password"));

    // After the move only moved is read. The test checks nothing about copy's state once it has
    // been moved from.
    SecureBytes moved = std::move(copy);
    QCOMPARE(QByteArray(moved.constData()), QByteArray("password"));
}

void tst_SecureBytes::fromUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // A null QString is expected to encode to a null array. With QByteArray equality a null result
    // and an empty result would both pass.
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("user") << QByteArray("user");
    QTest::newRow("latin-1") << QString::fromUtf8("p\xc3\xa4ss") << QByteArray("p\xc3\xa4ss");
    QTest::newRow("beyond latin-1")
        << QString::fromUtf8("\xe2\x82\xac!") << QByteArray("\xe2\x82\xac!");
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("a\xf0\x9f\x94\x91") << QByteArray("a\xf0\x9f\x94\x91");
    // QChar(0xd800) without a following low surrogate is not valid UTF-16. The encoder replaces
    // it, so this row's text cannot come back unchanged and the round trip is skipped for it.
    QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y"))
                                    << QByteArray("x\xef\xbf\xbdy");
    // QChar() is U+0000. It stays in the value as a byte, giving a size of 3.
    QTest::newRow("embedded NUL") << QString(QStringLiteral("a") + QChar() + QStringLiteral("b"))
                                  << QByteArray("a\0b", 3);
}

void tst_SecureBytes::fromUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const SecureBytes secret = SecureBytes::fromUtf8(text);
    QCOMPARE(QByteArray(secret.constData(), secret.size()), bytes);
    QCOMPARE(secret.constData()[secret.size()], '\0');
    // The encoded result counts as valid UTF-8 in every row, including the lone surrogate row,
    // because the replaced character encodes to valid bytes.
    QVERIFY(secret.isValidUtf8());
    // Back to the same text, except where the text itself was not well formed.
    if (!text.contains(QChar(0xd800)))
        QCOMPARE(secret.toUtf8String(), text);
}

void tst_SecureBytes::storedBytesAsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");

    // An empty buffer counts as valid, since bytes and utf8 are equal here, and every conversion
    // gives an empty result.
    QTest::newRow("empty") << QByteArray() << QString() << QByteArray();
    QTest::newRow("utf-8") << QByteArray("J\xc3\xbcrgen \xe2\x82\xac")
                           << QString::fromUtf8("J\xc3\xbcrgen \xe2\x82\xac")
                           << QByteArray("J\xc3\xbcrgen \xe2\x82\xac");
    // Bytes that are not UTF-8 are read as Latin-1.
    QTest::newRow("latin-1") << QByteArray("p\xe4ss\xe9")
                             << QString::fromUtf8("p\xc3\xa4ss\xc3\xa9")
                             << QByteArray("p\xc3\xa4ss\xc3\xa9");
    // This row and the three after it hold byte sequences that the row names mark as malformed. In
    // each, utf8 differs from bytes, so isValidUtf8 must be false. The whole buffer is then read
    // byte by byte, including a well-formed prefix such as the leading 'a'.
    QTest::newRow("cut-off sequence")
        << QByteArray("a\xe2\x82") << QString::fromUtf8("a\xc3\xa2\xc2\x82")
        << QByteArray("a\xc3\xa2\xc2\x82");
    QTest::newRow("overlong slash")
        << QByteArray("\xc0\xaf") << QString::fromUtf8("\xc3\x80\xc2\xaf")
        << QByteArray("\xc3\x80\xc2\xaf");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QString::fromUtf8("\xc3\xad\xc2\xa0\xc2\x80")
        << QByteArray("\xc3\xad\xc2\xa0\xc2\x80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QString::fromUtf8("\xc3\xb4\xc2\x90\xc2\x80\xc2\x80")
        << QByteArray("\xc3\xb4\xc2\x90\xc2\x80\xc2\x80");
}

void tst_SecureBytes::storedBytesAsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);

    const SecureBytes stored(bytes.constData(), bytes.size());
    // isValidUtf8 is expected true exactly when conversion would leave the bytes unchanged, which
    // here means the "empty" and "utf-8" rows.
    QCOMPARE(stored.isValidUtf8(), bytes == utf8);
    QCOMPARE(stored.toUtf8String(), text);
    QCOMPARE(stored.toLatin1String(), QString::fromLatin1(bytes));
    // toValidUtf8 returns valid bytes unchanged. Otherwise it returns the same byte-by-byte
    // reading that toUtf8String gives, re-encoded as UTF-8 and still followed by a terminator.
    const SecureBytes converted = stored.toValidUtf8();
    QCOMPARE(QByteArray(converted.constData(), converted.size()), utf8);
    QCOMPARE(converted.constData()[converted.size()], '\0');
    QVERIFY(converted.isValidUtf8());
    // Reading the converted bytes gives the same text as the stored bytes, so converting once
    // loses nothing and converting again changes nothing.
    QCOMPARE(converted.toUtf8String(), text);
    // Valid bytes are handed back as they are, in the same buffer.
    if (bytes == utf8 && !bytes.isEmpty())
        QCOMPARE(converted.constData(), stored.constData());
}

void tst_SecureBytes::equality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << true;
    QTest::newRow("differs in last byte") << QByteArray("abc") << QByteArray("abd") << false;
    // Comparison takes length into account. A shorter value that matches the start of a longer one
    // is not equal to it.
    QTest::newRow("prefix") << QByteArray("ab") << QByteArray("abc") << false;
    // Comparison continues past an embedded NUL, unlike strcmp, so bytes after the NUL count.
    QTest::newRow("differs after NUL") << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << false;
}

void tst_SecureBytes::equality()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);

    const SecureBytes x(a.constData(), a.size());
    const SecureBytes y(b.constData(), b.size());
    QCOMPARE(x == y, equal);
    QCOMPARE(y == x, equal);
    // Checking both operand orders and != catches an operator that is not symmetric or an != that
    // is not the negation of ==.
    QCOMPARE(x != y, !equal);
}

void tst_SecureBytes::wipeString()
{
    QString secret = QStringLiteral("hunter2");
    // A QStringLiteral points at static data. detach() moves the text into a buffer of the
    // string's own, so the pointer captured next is the one wipe must write into.
    secret.detach();
    const QChar *buffer = secret.constData();
    SecureBytes::wipe(secret);
    // Overwritten in place, length kept.
    QCOMPARE(secret.constData(), buffer);
    // Seven NUL characters show that the length is kept and every character is zeroed.
    QCOMPARE(secret, QString(7, QChar()));

    // A string shared with another copy gets its own buffer wiped; the copy
    // keeps its value.
    QString shared = QStringLiteral("hunter2");
    const QString other = shared;
    // shared and other start on one buffer. wipe must give shared a buffer of its own before
    // zeroing, or other would be wiped too.
    SecureBytes::wipe(shared);
    QCOMPARE(shared, QString(7, QChar()));
    QCOMPARE(other, QStringLiteral("hunter2"));

    QString empty;
    // An empty string has no characters to wipe, and the call must leave it empty.
    SecureBytes::wipe(empty);
    QVERIFY(empty.isEmpty());
}

void tst_SecureBytes::wipeByteArray()
{
    QByteArray secret("hunter2");
    const char *buffer = secret.constData();
    SecureBytes::wipe(secret);
    // The array built from a literal owns a heap copy, so wiping keeps that same pointer.
    QCOMPARE(secret.constData(), buffer);
    QCOMPARE(secret, QByteArray(7, '\0'));

    // Raw data belongs to someone else (here read-only memory): wiping must not
    // write through it.
    static const char readOnly[] = "hunter2";
    // fromRawData does not copy. wipe must move raw onto a buffer of its own and zero that, which
    // leaves readOnly untouched.
    QByteArray raw = QByteArray::fromRawData(readOnly, 7);
    SecureBytes::wipe(raw);
    QCOMPARE(raw, QByteArray(7, '\0'));
    QCOMPARE(QByteArray(readOnly), QByteArray("hunter2"));
}

void tst_SecureBytes::queuedSignalArgument()
{
    // Accounts hand credentials across threads in queued signals.
    const int type = qMetaTypeId<SecureBytes>();
    // Queued connections and QVariant both need the type registered with the meta-type system.
    QVERIFY(QMetaType::isRegistered(type));
    const SecureBytes value("abc", 3);
    QVariant variant = QVariant::fromValue(value);
    // The round trip through QVariant is checked with SecureBytes' operator==, so the bytes must
    // survive it.
    QCOMPARE(variant.value<SecureBytes>(), value);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication and runs every slot. The moc include is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_SecureBytes)
#include "tst_securebytes.moc"
