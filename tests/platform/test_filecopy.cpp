#include "TestFiles.h"
#include "platform/FailureText.h"
#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "platform/FileFaults.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using TestFiles::pattern;
using TestFiles::readFile;

namespace
{
} // namespace

class TestFileCopy : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Files::Faults::reset(); }
    void copiesFromPositionToPosition_data();
    void copiesFromPositionToPosition();
    void stopsAtEndOfSource();
    void faults_data();
    void faults();
    void plainCopyWhereKernelCannot();
    void notOpen();
    void writebackWaitsInOrder_data();
    void writebackWaitsInOrder();
    void writebackInMemoryClosesAtOnce();
    void pagesMappedInMemoryOnly_data();
    void pagesMappedInMemoryOnly();
    void folderFlush();
};

void TestFileCopy::copiesFromPositionToPosition_data()
{
    QTest::addColumn<qint64>("sourceLength");
    QTest::addColumn<qint64>("skip");
    QTest::addColumn<qint64>("n");
    QTest::newRow("nothing") << qint64(100) << qint64(0) << qint64(0);
    QTest::newRow("small") << qint64(100) << qint64(10) << qint64(50);
    QTest::newRow("just above small") << qint64(70000) << qint64(1) << qint64(65537);
    QTest::newRow("several pieces") << qint64(3 << 20) << qint64(12345) << qint64((2 << 20) + 7);
}

void TestFileCopy::copiesFromPositionToPosition()
{
    QFETCH(qint64, sourceLength);
    QFETCH(qint64, skip);
    QFETCH(qint64, n);
    QTemporaryDir dir;
    const QByteArray data = pattern(sourceLength);
    {
        QFile f(dir.filePath("in"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Files::BinaryFile in, out;
    QVERIFY(in.open(dir.filePath("in")));
    QVERIFY(out.open(dir.filePath("out")));
    QVERIFY(in.seek(skip));
    QVERIFY(out.write("head", 4));
    Files::CopySide side = Files::CopySide::Write;
    // A stale failure is cleared by a copy that works.
    Failure error = Failure::of(FailureKind::NoSpace, "x", "x");
    QCOMPARE(Files::copy(in, out, n, &side, &error), n);
    QCOMPARE(side, Files::CopySide::None);
    QVERIFY(error.file.isEmpty());
    QVERIFY(error.words.isEmpty());
    // Both positions moved on: the next read and write continue behind the copy.
    char next = 0;
    QCOMPARE(in.read(&next, 1), qint64(1));
    QCOMPARE(next, data.at(skip + n));
    QVERIFY(out.write("tail", 4));
    QVERIFY(out.close());
    QCOMPARE(readFile(dir.filePath("out")), "head" + data.mid(skip, n) + "tail");
}

void TestFileCopy::stopsAtEndOfSource()
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("in"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pattern(1000));
    }
    Files::BinaryFile in, out;
    QVERIFY(in.open(dir.filePath("in")));
    QVERIFY(out.open(dir.filePath("out")));
    Files::CopySide side = Files::CopySide::Write;
    QCOMPARE(Files::copy(in, out, 5000, &side), qint64(1000));
    QCOMPARE(side, Files::CopySide::None);
    QCOMPARE(Files::copy(in, out, 5000, &side), qint64(0));
    QVERIFY(out.close());
    QCOMPARE(readFile(dir.filePath("out")), pattern(1000));
}

void TestFileCopy::faults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("side");
    QTest::newRow("read") << int(Files::Faults::Op::Read) << int(Files::CopySide::Read);
    QTest::newRow("write") << int(Files::Faults::Op::Write) << int(Files::CopySide::Write);
}

void TestFileCopy::faults()
{
    QFETCH(int, op);
    QFETCH(int, side);
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("in"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pattern(1000));
    }
    Files::BinaryFile in, out;
    QVERIFY(in.open(dir.filePath("in")));
    QVERIFY(out.open(dir.filePath("out")));
    // A read fault hits the source, a write fault the target.
    const QString hit = dir.filePath(side == int(Files::CopySide::Read) ? "in" : "out");
    Files::Faults::failAt(Files::Faults::Op(op), hit);
    Files::CopySide failed = Files::CopySide::None;
    Failure error;
    QCOMPARE(Files::copy(in, out, 1000, &failed, &error), qint64(500));
    QCOMPARE(int(failed), side);
    QVERIFY(!error.words.isEmpty());
    QCOMPARE(error.file, hit);
    QVERIFY(out.close());
    QCOMPARE(readFile(dir.filePath("out")), pattern(500));
}

void TestFileCopy::plainCopyWhereKernelCannot()
{
#ifdef Q_OS_WIN
    QSKIP("Windows copies between two handles only through the program, and keeps no pipe in a "
          "folder");
#else
    // The kernel copies only between ordinary files; from a pipe the bytes go through memory.
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
    Files::BinaryFile in, out;
    QVERIFY(in.open(dir.filePath("fifo")));
    QVERIFY(out.open(dir.filePath("out")));
    QFile writer(dir.filePath("fifo"));
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // More than a small copy, which goes through memory anyway; the pipe holds all of it.
    const qint64 n = 200 * 1024;
    QVERIFY(::fcntl(writer.handle(), F_SETPIPE_SZ, 256 * 1024) >= n);
    QCOMPARE(writer.write(pattern(n)), n);
    Files::CopySide failed = Files::CopySide::Write;
    QCOMPARE(Files::copy(in, out, n, &failed), n);
    QCOMPARE(failed, Files::CopySide::None);
    QVERIFY(out.close());
    QCOMPARE(readFile(dir.filePath("out")), pattern(n));
#endif
}

void TestFileCopy::notOpen()
{
    QTemporaryDir dir;
    Files::BinaryFile in, out;
    QVERIFY(out.open(dir.filePath("out")));
    Files::CopySide failed = Files::CopySide::None;
    QCOMPARE(Files::copy(in, out, 10, &failed), qint64(0));
    QCOMPARE(failed, Files::CopySide::Read);
}

void TestFileCopy::writebackWaitsInOrder_data()
{
    QTest::addColumn<int>("keepOpen");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("failingFlush"); // 0: none
    QTest::addColumn<int>("failsAtAdd");   // the add that reports it, 0: finish()
    QTest::addColumn<int>("flushed");
    // Two wait open: adding the third waits for all three; finish() for the last two.
    QTest::newRow("all") << 2 << 5 << 0 << 0 << 5;
    QTest::newRow("first") << 2 << 5 << 1 << 3 << 0;
    QTest::newRow("third") << 2 << 5 << 3 << 3 << 2;
    QTest::newRow("fourth") << 2 << 5 << 4 << 0 << 3;
    QTest::newRow("last") << 2 << 5 << 5 << 0 << 4;
    // Ten wait open: the 11th and the 22nd add wait for eleven files at once, with one flush
    // of their file system where the system has one; finish() waits for the last three.
    QTest::newRow("many, all") << 10 << 25 << 0 << 0 << 25;
    QTest::newRow("many, the first") << 10 << 25 << 1 << 11 << 0;
    QTest::newRow("many, amid the first eleven") << 10 << 25 << 4 << 11 << 3;
    QTest::newRow("many, the 11th") << 10 << 25 << 11 << 11 << 10;
    QTest::newRow("many, amid the next eleven") << 10 << 25 << 15 << 22 << 14;
    QTest::newRow("many, among the last three") << 10 << 25 << 24 << 0 << 23;
}

void TestFileCopy::writebackWaitsInOrder()
{
    QFETCH(int, keepOpen);
    QFETCH(int, files);
    QFETCH(int, failingFlush);
    QFETCH(int, failsAtAdd);
    QFETCH(int, flushed);
    QTemporaryDir dir;
    // The files are named from 1 on and flushed in that order.
    if (failingFlush)
        Files::Faults::failAt(Files::Faults::Op::Flush, QString::number(failingFlush));
    Files::Writeback writeback(keepOpen);
    bool ok = true;
    for (int k = 1; k <= files && ok; ++k) {
        auto f = std::make_unique<Files::BinaryFile>();
        QVERIFY(f->open(dir.filePath(QString::number(k))));
        QVERIFY(f->write(pattern(100 * k)));
        ok = writeback.add(std::move(f), 100 * k);
        QCOMPARE(ok, k != failsAtAdd);
    }
    if (ok)
        ok = writeback.finish();
    QCOMPARE(ok, failingFlush == 0);
    QCOMPARE(writeback.flushed(), flushed);
    QCOMPARE(writeback.failure().words.isEmpty(), failingFlush == 0);
    // Every file handed over is closed again, on the disk or not: each can be opened anew.
    const int added = failsAtAdd ? failsAtAdd : files;
    for (int k = 1; k <= added; ++k) {
        Files::BinaryFile again;
        QVERIFY2(again.openExisting(dir.filePath(QString::number(k))),
                 qPrintable(again.failure().words));
        QCOMPARE(again.size(), qint64(100 * k));
    }
}

// A file in a folder that lives in memory has no disk to wait for: it is closed as it is
// handed over, and counts as on the disk at once, however many may wait open.
void TestFileCopy::writebackInMemoryClosesAtOnce()
{
    const QString base = QStringLiteral("/dev/shm");
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    Files::Folder folder;
    if (!dir.isValid() || !folder.openOf(dir.filePath("1")) || !folder.inMemory())
        QSKIP("no memory-backed folder");
    Files::Writeback writeback(10);
    for (int k = 1; k <= 3; ++k) {
        auto f = std::make_unique<Files::BinaryFile>();
        QVERIFY(f->openNew(folder, QString::number(k)));
        QVERIFY(f->write(pattern(100 * k)));
        QVERIFY(writeback.add(std::move(f), 100 * k));
        QCOMPARE(writeback.flushed(), k);
        // Closed, and its lock gone with it: another open of the file takes it.
        Files::BinaryFile again;
        QVERIFY2(again.openExisting(dir.filePath(QString::number(k))),
                 qPrintable(again.failure().words));
        QCOMPARE(again.size(), qint64(100 * k));
    }
    QVERIFY(writeback.finish());
    QCOMPARE(writeback.flushed(), 3);
}

void TestFileCopy::pagesMappedInMemoryOnly_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("on the disk") << QStringLiteral("/var/tmp") << false;
    QTest::newRow("in memory") << QStringLiteral("/dev/shm") << true;
}

// A file on the disk is written as usual; one in memory is filled in place, range by range.
void TestFileCopy::pagesMappedInMemoryOnly()
{
    QFETCH(QString, base);
    QFETCH(bool, inMemory);
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    if (!dir.isValid() || (QStorageInfo(dir.path()).fileSystemType() == "tmpfs") != inMemory)
        QSKIP("no such folder here");
    const QByteArray data = pattern(600 * 1024);
    {
        QFile f(dir.filePath("in"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Files::Folder folder;
    QVERIFY(folder.openOf(dir.filePath("out")));
    Files::BinaryFile in, out;
    QVERIFY(in.open(dir.filePath("in")));
    QVERIFY(out.openNew(folder, "out"));
    Files::FilePages pages;
    QCOMPARE(pages.map(out, data.size()), inMemory);
    if (!inMemory) {
        QCOMPARE(out.size(), qint64(0));
        return;
    }
    QCOMPARE(out.size(), qint64(data.size()));
    // The second half first, then the first; the source is read on from its position.
    const qint64 half = 300 * 1024 + 5;
    QVERIFY(in.seek(half));
    Files::CopySide side = Files::CopySide::Write;
    QCOMPARE(pages.fill(in, half, data.size() - half, false, &side), data.size() - half);
    QCOMPARE(side, Files::CopySide::None);
    QVERIFY(in.seek(0));
    QCOMPARE(pages.fill(in, 0, half, true), half);
    QCOMPARE(readFile(dir.filePath("out")), data);
    // What the file holds, piece by piece.
    QByteArray seen;
    pages.see(7, data.size() - 7,
              [&seen](const char* p, qint64 n) { seen.append(p, qsizetype(n)); });
    QCOMPARE(seen, data.mid(7));
    // The source ends early: the count says so, and no side failed.
    QVERIFY(in.seek(data.size() - 10));
    QCOMPARE(pages.fill(in, 0, 100, false, &side), qint64(10));
    QCOMPARE(side, Files::CopySide::None);
    // No range outside the file.
    Failure why;
    QCOMPARE(pages.fill(in, data.size() - 1, 2, false, &side, &why), qint64(0));
    QCOMPARE(side, Files::CopySide::Write);
    QCOMPARE(why.words, QStringLiteral("the range is outside the file"));
}

void TestFileCopy::folderFlush()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f");
    QVERIFY(Files::flushFolderOf(file));
    // A folder's flush is named by the folder itself.
    Files::Faults::failAt(Files::Faults::Op::Flush, dir.path());
    const Status failed = Files::flushFolderOf(file);
    QVERIFY(!failed);
    QCOMPARE(failed.error().step, FailureStep::Flushing);
#ifdef Q_OS_WIN
    // In the system's words for a write fault, which Windows and Wine put differently.
    QVERIFY2(failureDetail(failed.error()).endsWith(" while flushing the folder of " + file) &&
                 !failed.error().words.isEmpty() &&
                 failed.error().words != Files::Faults::simulatedCause(),
             qPrintable(failureDetail(failed.error())));
#else
    QCOMPARE(failureDetail(failed.error()),
             "Input/output error while flushing the folder of " + file);
#endif
    const Status missing = Files::flushFolderOf(dir.filePath("none/f"));
    QVERIFY(!missing);
    QCOMPARE(missing.error().kind, FailureKind::Missing);
    QVERIFY(!missing.error().words.isEmpty());
}

QTEST_APPLESS_MAIN(TestFileCopy)
#include "test_filecopy.moc"
