/*
 * Checks a SHA-256 hasher against published digests and against Qt's implementation, then checks
 * how it behaves when fed in steps. Each _data function supplies rows, and the function of the
 * same name runs once per row. Sha256::of is compared with outside values and also serves as the
 * reference for the tests on splitting, reuse and moving. Every test makes its own hash objects,
 * so the order of the tests does not matter.
 */
#include "TestFiles.h"
#include "platform/Sha256.h"

#include <QCryptographicHash>
#include <QTest>

using TestFiles::randomBytes;

class TestSha256 : public QObject
{
    Q_OBJECT
private slots:
    void knownVectors_data();
    void knownVectors();
    void splitAcrossAdds_data();
    void splitAcrossAdds();
    void agreesWithQt_data();
    void agreesWithQt();
    void startsAgainAfterResult();
    void movedHashGoesOn();
};

void TestSha256::knownVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("hex");
    // FIPS 180-2 and its usual companions.
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb924"
                                         "27ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223"
                                       "b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes need a second block: with the 0x80 byte and the 8-byte length they come to
    // 65, one more than a block holds.
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67"
                                               "f1809a48a497200e046d39ccc7112cd0");
}

void TestSha256::knownVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, hex);
    QCOMPARE(Sha256::of(data), hex);
    // The expected digests have 64 digits, so this also pins HexLength to 64.
    QCOMPARE(Sha256::of(data).size(), Sha256::HexLength);
    Sha256 hash;
    hash.add(data);
    QCOMPARE(hash.result(), hex);
}

void TestSha256::splitAcrossAdds_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<int>>("cuts"); // where one add() ends and the next begins
    const QByteArray two("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    QTest::newRow("abc a|bc") << QByteArray("abc") << QList<int>{1};
    // Cuts are offsets from the start and must not decrease. These give the pieces "", "", "ab",
    // "", "c" and a last empty one.
    QTest::newRow("abc with empty adds") << QByteArray("abc") << QList<int>{0, 0, 2, 2, 3};
    QTest::newRow("two blocks at every byte") << two << [&] {
        QList<int> all;
        for (int i = 1; i < two.size(); ++i)
            all << i;
        return all;
    }();
    // Cuts at and around the 64-byte block and the 56-byte padding boundary.
    QTest::newRow("block edges") << randomBytes(300, 1) << QList<int>{55, 56, 63, 64, 65, 128};
    // The pieces are 1, 998, 64537, 434465, 499998 and 1 bytes long.
    QTest::newRow("a million a in uneven pieces")
        << QByteArray(1000000, 'a') << QList<int>{1, 999, 65536, 500001, 999999};
}

void TestSha256::splitAcrossAdds()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<int>, cuts);
    Sha256 hash;
    int from = 0;
    for (const int cut : cuts) {
        hash.add(QByteArrayView(data).sliced(from, cut - from));
        from = cut;
    }
    // The rest after the last cut, which is empty when that cut is the end of the data.
    hash.add(QByteArrayView(data).sliced(from));
    QCOMPARE(hash.result(), Sha256::of(data));
}

void TestSha256::agreesWithQt_data()
{
    QTest::addColumn<qsizetype>("length");
    // 55 bytes is the longest input whose padding fits in the same block (55 + 1 + 8 = 64); 56 is
    // the first that spills over.
    for (const qsizetype length : {1, 55, 56, 63, 64, 65, 1000, 1474560, 4 * 1024 * 1024 + 7})
        QTest::addRow("%lld bytes", qlonglong(length)) << length;
}

void TestSha256::agreesWithQt()
{
    QFETCH(qsizetype, length);
    const QByteArray data = randomBytes(length, quint32(length));
    QCOMPARE(Sha256::of(data), QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

void TestSha256::startsAgainAfterResult()
{
    Sha256 hash;
    hash.add("ab");
    hash.add("c");
    QCOMPARE(hash.result(), Sha256::of("abc"));
    // Nothing of the first data is left in the second hash.
    QCOMPARE(hash.result(), Sha256::of(QByteArray()));
    hash.add("abc");
    QCOMPARE(hash.result(), Sha256::of("abc"));
}

void TestSha256::movedHashGoesOn()
{
    Sha256 first;
    first.add("ab");
    // Two bytes are still waiting for a full block here, so the move has to carry the pending
    // input along.
    Sha256 second(std::move(first));
    second.add("c");
    QCOMPARE(second.result(), Sha256::of("abc"));
    Sha256 third;
    third.add("unrelated");
    // The target already holds input of its own, which the assignment must discard. The source has
    // given its result and so brings an empty state.
    third = std::move(second);
    third.add("abc");
    QCOMPARE(third.result(), Sha256::of("abc"));
}

QTEST_APPLESS_MAIN(TestSha256)
#include "test_sha256.moc"
