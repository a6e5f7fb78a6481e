// The hashes of a run's parts, worked out beside the run.
#include "TestFiles.h"
#include "platform/Sha256.h"
#include "split/PartHashes.h"

#include <QTemporaryDir>
#include <QTest>

class TestPartHashes : public QObject
{
    Q_OBJECT
private slots:
    void rangesInOrder_data();
    void rangesInOrder();
    void unreadablePartFails();
};

void TestPartHashes::rangesInOrder_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::newRow("one part") << qint64(1000) << qint64(1000);
    QTest::newRow("a short last part") << qint64(2500) << qint64(1000);
    // Many tiny parts go to the threads in batches; the order must hold across them.
    QTest::newRow("3000 parts of 1 KiB") << qint64(3000 * 1024) << qint64(1024);
    // A part longer than one read of the hashing.
    QTest::newRow("parts of 3 MiB") << qint64(7 << 20) << qint64(3 << 20);
}

void TestPartHashes::rangesInOrder()
{
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("source.bin"));
    const QByteArray content = TestFiles::randomBytes(length, 3);
    TestFiles::writeFile(file, content);
    PartHashes hashes;
    QList<QByteArray> expected;
    for (qint64 at = 0; at < length; at += partSize) {
        const qint64 n = qMin(partSize, length - at);
        hashes.add(file, at, n);
        expected.append(Sha256::of(QByteArrayView(content).sliced(at, n)));
    }
    const auto result = hashes.finish();
    QVERIFY(result);
    QCOMPARE(*result, expected);
}

void TestPartHashes::unreadablePartFails()
{
    QTemporaryDir dir;
    const QString there = dir.filePath(QStringLiteral("a.bin.1"));
    const QString gone = dir.filePath(QStringLiteral("a.bin.2"));
    TestFiles::writeFile(there, "one");
    PartHashes hashes;
    hashes.add(there, 0, 3);
    hashes.add(gone, 0, 3);
    // Asked for more than the file holds.
    hashes.add(there, 0, 10);
    const auto result = hashes.finish();
    QVERIFY(!result);
    QCOMPARE(result.error().kind, FailureKind::Missing);
    QCOMPARE(result.error().file, gone);
}

QTEST_GUILESS_MAIN(TestPartHashes)
#include "test_parthashes.moc"
