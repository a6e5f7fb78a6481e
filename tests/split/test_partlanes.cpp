// The hashes of a run's parts, worked out beside the run from the bytes it read.
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"
#include "split/PartLanes.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

class TestPartLanes : public QObject
{
    Q_OBJECT
private slots:
    void partsInOrder_data();
    void partsInOrder();
    void blocksReusedOnlyWhenHashed();
    void partEndsEarly();
    void unhashedBytesStayBounded();
    void partsWrittenOnTheThreads_data();
    void partsWrittenOnTheThreads();
    void waitsLetTheCallerIn();
};

void TestPartLanes::partsInOrder_data()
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

void TestPartLanes::partsInOrder()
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
    PartLanes hashes;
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

void TestPartLanes::blocksReusedOnlyWhenHashed()
{
    // Two blocks in turn for 64 parts: a block read into again before its hashing ended
    // would give the earlier parts the later bytes' hashes.
    PartLanes hashes;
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

void TestPartLanes::partEndsEarly()
{
    QTemporaryDir dir;
    const QString there = dir.filePath(QStringLiteral("a.bin.1"));
    TestFiles::writeFile(there, "one");
    Files::BinaryFile in;
    QVERIFY(in.openForReading(there));
    PartLanes hashes;
    Blocks blocks(1, 4096, &hashes);
    // Asked for more than the file holds.
    QCOMPARE(readPart(in, 10, blocks, &hashes, nullptr), PartRead::EndedEarly);
    // A write that fails stops the part.
    QVERIFY(in.seek(0));
    QCOMPARE(readPart(in, 3, blocks, &hashes, [](const char*, qint64) { return false; }),
             PartRead::WriteFailed);
    QCOMPARE(hashes.finish().size(), 2);
}

// Bytes that are not the run's blocks (parts read ahead) are held by the threads only 16 MiB
// at a time, however fast they come: the run waits for the hashing.
void TestPartLanes::unhashedBytesStayBounded()
{
    QList<QByteArray> parts;
    QList<QByteArray> expected;
    for (int k = 0; k < 64; ++k) {
        parts.append(QByteArray(1 << 20, char(k)));
        expected.append(Sha256::of(parts.last()));
    }
    PartLanes hashes;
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
    QVERIFY2(mostHeld <= 17, qPrintable(QString::number(mostHeld)));
}

void TestPartLanes::partsWrittenOnTheThreads_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<int>("failingOpen");  // the part whose open fails (from 0), or -1
    QTest::addColumn<int>("failingWrite"); // the part whose second write fails, or -1
    QTest::newRow("tiny and large mixed")
        << QList<qint64>{1, 3 << 20, 7, 7, 600000, 0, 5} << -1 << -1;
    QList<qint64> many(2000, 100);
    many[1500] = 1 << 20;
    QTest::newRow("2000 parts over the threads") << many << -1 << -1;
    QTest::newRow("an open fails") << QList<qint64>{1000, 1000, 1000} << 1 << -1;
    QTest::newRow("a write fails") << QList<qint64>{1000, 300 << 10, 1000} << -1 << 1;
}

// Each part is opened, written in order and given back on a thread; the other parts are
// whole whatever happens to one of them, and their hashes are of what was written.
void TestPartLanes::partsWrittenOnTheThreads()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(int, failingOpen);
    QFETCH(int, failingWrite);
    QTemporaryDir dir;
    const auto name = [&](int k) { return dir.filePath(QStringLiteral("p.%1").arg(k)); };
    if (failingWrite >= 0)
        Files::Faults::failAt(Files::Faults::Op::Write, name(failingWrite), 2);
    PartLanes lanes(true, [&](int k, Failure* why) {
        auto file = std::make_unique<Files::BinaryFile>();
        if (k == failingOpen) {
            *why = Failure::of(FailureKind::Io, name(k), QStringLiteral("refused"));
            return std::unique_ptr<Files::BinaryFile>();
        }
        if (!file->openNew(name(k))) {
            *why = file->failure();
            return std::unique_ptr<Files::BinaryFile>();
        }
        return file;
    });
    qint64 total = 0;
    for (const qint64 n : lengths)
        total += n;
    const QByteArray content = TestFiles::randomBytes(total, 11);
    Blocks blocks(8, 256 << 10, &lanes);
    qint64 at = 0;
    for (const qint64 n : lengths) {
        lanes.startPart();
        for (qint64 left = n; left > 0;) {
            qsizetype from = 0;
            char* into = blocks.room(left, &from);
            const qint64 piece = qMin<qint64>(left, blocks.current().size() - from);
            memcpy(into, content.constData() + at + (n - left), size_t(piece));
            blocks.used(qsizetype(piece));
            lanes.add(blocks.current(), from, qsizetype(piece));
            left -= piece;
        }
        at += n;
    }
    lanes.endPart();
    at = 0;
    for (int k = 0; k < lengths.size(); ++k) {
        PartLanes::Written w;
        QVERIFY(lanes.take(k, true, &w));
        QVERIFY(!lanes.take(k, false, &w)); // given back once
        const QByteArray expected = content.mid(at, lengths.at(k));
        at += lengths.at(k);
        QCOMPARE(w.failed, k == failingOpen || k == failingWrite);
        QCOMPARE(bool(w.file), k != failingOpen);
        if (w.failed) {
            QVERIFY(w.failure.words.contains(k == failingOpen ? "refused" : "simulated"));
            continue;
        }
        QVERIFY(w.file->close());
        QCOMPARE(TestFiles::readFile(name(k)), expected);
    }
    const QList<QByteArray> hashes = lanes.finish();
    QCOMPARE(hashes.size(), lengths.size());
    at = 0;
    for (int k = 0; k < lengths.size(); ++k) {
        if (k != failingWrite)
            QCOMPARE(hashes.at(k), Sha256::of(QByteArrayView(content).sliced(at, lengths.at(k))));
        at += lengths.at(k);
    }
    Files::Faults::reset();
}

// While the run waits for the threads (a block still held, too much not written yet, a part
// not given back), whoever watches it is called, and the waits still end.
void TestPartLanes::waitsLetTheCallerIn()
{
    // Slow opens keep the threads behind the run.
    PartLanes lanes(false, [](int, Failure*) {
        QThread::msleep(2);
        return std::make_unique<Files::BinaryFile>();
    });
    QAtomicInt calls = 0;
    lanes.whileWaiting([&] {
        ++calls;
        QThread::msleep(1);
    });
    // Writes to a file that is not open fail at once.
    Blocks blocks(2, 1 << 20, &lanes);
    for (int k = 0; k < 40; ++k) {
        QByteArray& block = blocks.next();
        lanes.startPart();
        lanes.add(block, 0, block.size());
    }
    lanes.endPart();
    PartLanes::Written w;
    for (int k = 0; k < 40; ++k)
        QVERIFY(lanes.take(k, true, &w));
    QVERIFY(calls.loadRelaxed() > 0);
}

QTEST_GUILESS_MAIN(TestPartLanes)
#include "test_partlanes.moc"
