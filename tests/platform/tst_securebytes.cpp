#include "platform/securebytes.h"

#include <QtTest>

class tst_SecureBytes : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void copiesShareOneBuffer();
    void fromLatin1_data();
    void fromLatin1();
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

    QTest::newRow("default") << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("text") << QByteArray("s3cret") << 6;
    // Embedded NUL bytes are part of the value; size() is not strlen().
    QTest::newRow("embedded NUL") << QByteArray("ab\0cd", 5) << 5;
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
    QVERIFY(bytes.constData() != nullptr);
    QCOMPARE(QByteArray(bytes.constData(), bytes.size()), input.left(size));
    // The byte after the value is always a terminator.
    QCOMPARE(bytes.constData()[bytes.size()], '\0');
}

void tst_SecureBytes::copiesShareOneBuffer()
{
    QByteArray source("password");
    SecureBytes original(source.constData(), source.size());
    SecureBytes copy = original;
    QCOMPARE(copy.constData(), original.constData());

    // The copy owns its bytes: changing the source afterwards changes neither.
    source.fill('x');
    QCOMPARE(QByteArray(copy.constData()), QByteArray("password"));

    // Releasing one holder leaves the other intact.
    original = SecureBytes();
    QVERIFY(original.isEmpty());
    QCOMPARE(QByteArray(copy.constData()), QByteArray("password"));

    SecureBytes moved = std::move(copy);
    QCOMPARE(QByteArray(moved.constData()), QByteArray("password"));
}

void tst_SecureBytes::fromLatin1_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("user") << QByteArray("user");
    QTest::newRow("latin-1") << QString::fromUtf8("p\xc3\xa4ss") << QByteArray("p\xe4ss");
    QTest::newRow("beyond latin-1") << QString::fromUtf8("\xe2\x82\xac!") << QByteArray("?!");
}

void tst_SecureBytes::fromLatin1()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const SecureBytes secret = SecureBytes::fromLatin1(text);
    QCOMPARE(QByteArray(secret.constData(), secret.size()), bytes);
    QCOMPARE(secret.constData()[secret.size()], '\0');
    QCOMPARE(secret.toLatin1String(), QString::fromLatin1(bytes));
}

void tst_SecureBytes::equality_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("same") << QByteArray("abc") << QByteArray("abc") << true;
    QTest::newRow("differs in last byte") << QByteArray("abc") << QByteArray("abd") << false;
    QTest::newRow("prefix") << QByteArray("ab") << QByteArray("abc") << false;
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
    QCOMPARE(x != y, !equal);
}

void tst_SecureBytes::wipeString()
{
    QString secret = QStringLiteral("hunter2");
    secret.detach();
    const QChar *buffer = secret.constData();
    SecureBytes::wipe(secret);
    // Overwritten in place, length kept.
    QCOMPARE(secret.constData(), buffer);
    QCOMPARE(secret, QString(7, QChar()));

    // A string shared with another copy gets its own buffer wiped; the copy
    // keeps its value.
    QString shared = QStringLiteral("hunter2");
    const QString other = shared;
    SecureBytes::wipe(shared);
    QCOMPARE(shared, QString(7, QChar()));
    QCOMPARE(other, QStringLiteral("hunter2"));

    QString empty;
    SecureBytes::wipe(empty);
    QVERIFY(empty.isEmpty());
}

void tst_SecureBytes::wipeByteArray()
{
    QByteArray secret("hunter2");
    const char *buffer = secret.constData();
    SecureBytes::wipe(secret);
    QCOMPARE(secret.constData(), buffer);
    QCOMPARE(secret, QByteArray(7, '\0'));

    // Raw data belongs to someone else (here read-only memory): wiping must not
    // write through it.
    static const char readOnly[] = "hunter2";
    QByteArray raw = QByteArray::fromRawData(readOnly, 7);
    SecureBytes::wipe(raw);
    QCOMPARE(raw, QByteArray(7, '\0'));
    QCOMPARE(QByteArray(readOnly), QByteArray("hunter2"));
}

void tst_SecureBytes::queuedSignalArgument()
{
    // Accounts hand credentials across threads in queued signals.
    const int type = qMetaTypeId<SecureBytes>();
    QVERIFY(QMetaType::isRegistered(type));
    const SecureBytes value("abc", 3);
    QVariant variant = QVariant::fromValue(value);
    QCOMPARE(variant.value<SecureBytes>(), value);
}

QTEST_GUILESS_MAIN(tst_SecureBytes)
#include "tst_securebytes.moc"
