#include "platform/memoryprotection.h"

#include <QtTest>

class tst_MemoryProtection : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void noSharedKeystream();
    void invalidSizes_data();
    void invalidSizes();
};

void tst_MemoryProtection::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one block") << 16;
    QTest::newRow("two blocks") << 32;
    QTest::newRow("many blocks") << 4096;
}

void tst_MemoryProtection::roundTrip()
{
    QFETCH(int, size);
    QByteArray original(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        original[i] = char(i * 7);
    QByteArray buffer = original;
    MemoryProtection::Nonce nonce{};

    QVERIFY(MemoryProtection::protect(buffer.data(), size, &nonce));
    QVERIFY(buffer != original);
    QVERIFY(MemoryProtection::unprotect(buffer.data(), size, nonce));
    QCOMPARE(buffer, original);
}

void tst_MemoryProtection::noSharedKeystream()
{
    // Two buffers with the same contents, and one buffer protected twice: each
    // encryption uses its own nonce, so the cipher texts differ (equal ones
    // would mean shared keystream, which leaks the XOR of the plain texts).
    const QByteArray zeros(32, '\0');
    QByteArray a = zeros;
    QByteArray b = zeros;
    MemoryProtection::Nonce na{};
    MemoryProtection::Nonce nb{};
    QVERIFY(MemoryProtection::protect(a.data(), a.size(), &na));
    QVERIFY(MemoryProtection::protect(b.data(), b.size(), &nb));
    QVERIFY(na != nb);
    QVERIFY(a != b);

    QVERIFY(MemoryProtection::unprotect(a.data(), a.size(), na));
    QCOMPARE(a, zeros);
    MemoryProtection::Nonce again{};
    QVERIFY(MemoryProtection::protect(a.data(), a.size(), &again));
    QVERIFY(again != na);

    // The wrong nonce does not give the value back.
    QVERIFY(MemoryProtection::unprotect(b.data(), b.size(), na));
    QVERIFY(b != zeros);
}

void tst_MemoryProtection::invalidSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -16;
    QTest::newRow("not whole blocks") << 17;
    QTest::newRow("less than a block") << 15;
}

void tst_MemoryProtection::invalidSizes()
{
    QFETCH(int, size);
    QByteArray buffer(64, 'a');
    MemoryProtection::Nonce nonce{};
    QVERIFY(!MemoryProtection::protect(buffer.data(), size, &nonce));
    QVERIFY(!MemoryProtection::unprotect(buffer.data(), size, nonce));
    // Left untouched.
    QCOMPARE(buffer, QByteArray(64, 'a'));
}

QTEST_GUILESS_MAIN(tst_MemoryProtection)
#include "tst_memoryprotection.moc"
