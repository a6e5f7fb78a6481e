// The hashes of a run's parts, worked out beside the run from the bytes it read.
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/Sha256.h"
#include "split/PartHashes.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestPartHashes : public QObject
{
    Q_OBJECT
private slots:
    void partsInOrder_data();
    void partsInOrder();
    void blocksReusedOnlyWhenHashed();
    void partEndsEarly();
    void unhashedBytesStayBounded();
};

void TestPartHashes::partsInOrder_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<qint64>("blockSize");
    QTest::addColumn<int>("blockCount");
    QTest::newRow("one part") << qint64(1000) << qint64(1000) << qint64(4096) << 2;
    QTest::newRow("a short last part") << qint64(2500) << qint64(1000) << qint64(4096) << 2;
    // Many tiny parts share blocks and go to the threads in batches; the order must hold.
    QTest::newRow("3000 parts of 1 KiB")
        << qint64(3000 * 1024) << qint64(1024) << qint64(1 << 20) << 4;
    // A part over several blocks, one block in turn: each block waits for its hashing.
    QTest::newRow("parts of 3 MiB, one block")
        << qint64(7 << 20) << qint64(3 << 20) << qint64(1 << 20) << 1;
    QTest::newRow("parts not aligned to the blocks")
        << qint64(100000) << qint64(7777) << qint64(3000) << 3;
}

void TestPartHashes::partsInOrder()
{
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QFETCH(qint64, blockSize);
    QFETCH(int, blockCount);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("source.bin"));
    const QByteArray content = TestFiles::randomBytes(length, 3);
    TestFiles::writeFile(file, content);
    Files::BinaryFile in;
    QVERIFY(in.openForReading(file));
    PartHashes hashes;
    Blocks blocks(blockCount, qsizetype(blockSize), &hashes);
    QList<QByteArray> expected;
    QByteArray written;
    const auto keep = [&](const char* data, qint64 n) {
        written.append(data, n);
        return true;
    };
    for (qint64 at = 0; at < length; at += partSize) {
        const qint64 n = qMin(partSize, length - at);
        QCOMPARE(readPart(in, n, blocks, &hashes, keep), PartRead::Done);
        expected.append(Sha256::of(QByteArrayView(content).sliced(at, n)));
    }
    QCOMPARE(written, content);
    QCOMPARE(hashes.finish(), expected);
}

void TestPartHashes::blocksReusedOnlyWhenHashed()
{
    // Two blocks in turn for 64 parts: a block read into again before its hashing ended
    // would give the earlier parts the later bytes' hashes.
    PartHashes hashes;
    Blocks blocks(2, 256 << 10, &hashes);
    QList<QByteArray> expected;
    for (int k = 0; k < 64; ++k) {
        QByteArray& block = blocks.next();
        const QByteArray bytes = TestFiles::randomBytes(block.size(), k + 1);
        memcpy(block.data(), bytes.constData(), size_t(bytes.size()));
        hashes.startPart();
        hashes.add(block, 0, block.size());
        expected.append(Sha256::of(bytes));
    }
    QCOMPARE(hashes.finish(), expected);
}

void TestPartHashes::partEndsEarly()
{
    QTemporaryDir dir;
    const QString there = dir.filePath(QStringLiteral("a.bin.1"));
    TestFiles::writeFile(there, "one");
    Files::BinaryFile in;
    QVERIFY(in.openForReading(there));
    PartHashes hashes;
    Blocks blocks(1, 4096, &hashes);
    // Asked for more than the file holds.
    QCOMPARE(readPart(in, 10, blocks, &hashes, nullptr), PartRead::EndedEarly);
    // A write that fails stops the part.
    QVERIFY(in.seek(0));
    QCOMPARE(readPart(in, 3, blocks, &hashes, [](const char*, qint64) { return false; }),
             PartRead::WriteFailed);
    QCOMPARE(hashes.finish().size(), 2);
}

// Bytes that are not the run's blocks (parts read ahead) are held by the threads only a few
// MiB at a time, however fast they come: the run waits for the hashing.
void TestPartHashes::unhashedBytesStayBounded()
{
    QList<QByteArray> parts;
    QList<QByteArray> expected;
    for (int k = 0; k < 64; ++k) {
        parts.append(QByteArray(1 << 20, char(k)));
        expected.append(Sha256::of(parts.last()));
    }
    PartHashes hashes;
    int mostHeld = 0;
    for (const QByteArray& part : parts) {
        hashes.startPart();
        hashes.add(part, 0, part.size());
        // Shared with a hashing thread: not hashed yet.
        mostHeld =
            qMax(mostHeld, int(std::count_if(parts.cbegin(), parts.cend(),
                                             [](const QByteArray& p) { return !p.isDetached(); })));
    }
    QCOMPARE(hashes.finish(), expected);
    QVERIFY2(mostHeld <= 9, qPrintable(QString::number(mostHeld)));
}

QTEST_GUILESS_MAIN(TestPartHashes)
#include "test_parthashes.moc"
