// The parts of a join, opened and read ahead on threads, taken in order.
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "split/PartNames.h"
#include "split/PartReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using TestFiles::writeFile;

class TestPartReader : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void eachPartAsItIs_data();
    void eachPartAsItIs();
    void thousandsInOrder();
    void stopsWithPartsUntaken();
};

void TestPartReader::cleanup()
{
    Files::Faults::reset();
}

void TestPartReader::eachPartAsItIs_data()
{
    // Part 2 of three, the others of 3 bytes; parts up to 10 bytes are read.
    QTest::addColumn<QString>("part2");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("got");
    QTest::addColumn<QString>("failure"); // what its failure says, where it has one
    QTest::newRow("small") << "0123456789" << true << true << qint64(10) << "";
    QTest::newRow("just too large") << "0123456789a" << true << false << qint64(-1) << "";
    QTest::newRow("empty") << "" << true << true << qint64(0) << "";
    QTest::newRow("missing") << "<missing>" << false << false << qint64(-1) << "does not exist";
#ifdef Q_OS_WIN
    const char* folderWords = "it is a folder"; // the open is refused
#else
    const char* folderWords = "not an ordinary file"; // opened, and found to be none
#endif
    QTest::newRow("a folder") << "<folder>" << false << false << qint64(-1) << folderWords;
    QTest::newRow("unreadable") << "<unreadable>" << true << true << qint64(-1) << "simulated";
}

void TestPartReader::eachPartAsItIs()
{
    QFETCH(QString, part2);
    QFETCH(bool, opened);
    QFETCH(bool, read);
    QFETCH(qint64, got);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("t.bin");
    writeFile(partFileName(target, 1), "one");
    writeFile(partFileName(target, 3), "two");
    const QString second = partFileName(target, 2);
    if (part2 == "<folder>") {
        QVERIFY(QDir(dir.path()).mkdir("t.bin.2"));
    } else if (part2 == "<unreadable>") {
        writeFile(second, "xyz");
        Files::Faults::failAt(Files::Faults::Op::Read, second);
    } else if (part2 != "<missing>") {
        writeFile(second, part2.toLatin1());
    }
    Files::Folder folder;
    QVERIFY(folder.openOf(target));
    PartReader reader(folder, 3, 10);
    const PartReader::Part one = reader.take(1);
    QVERIFY(one.opened && one.read);
    QCOMPARE(one.bytes(), QByteArrayView("one"));
    QVERIFY(!one.file);

    const PartReader::Part p = reader.take(2);
    QCOMPARE(p.path, second);
    QCOMPARE(p.opened, opened);
    QCOMPARE(p.read, read);
    QCOMPARE(p.got, got);
    if (read && got >= 0)
        QCOMPARE(p.bytes(), QByteArrayView(part2.toLatin1()));
    // A part that is not read is handed over open, for the run to copy.
    QCOMPARE(bool(p.file), opened && !read);
    if (p.file)
        QVERIFY(p.file->isOpen());
    QVERIFY2(failure.isEmpty() ? p.failure.words.isEmpty() : p.failure.words.contains(failure),
             qPrintable(p.failure.words));
    if (!failure.isEmpty())
        QCOMPARE(p.failure.file, second);
    QCOMPARE(reader.take(3).bytes(), QByteArrayView("two"));
}

// Many batches on several threads, some parts read and some left open: each comes in its
// place with its own bytes.
void TestPartReader::thousandsInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("t.bin");
    const int parts = 3000;
    for (int k = 1; k <= parts; ++k)
        writeFile(partFileName(target, k), TestFiles::randomBytes(k % 7 == 0 ? 40 : k % 13, k));
    Files::Folder folder;
    QVERIFY(folder.openOf(target));
    PartReader reader(folder, parts, 20);
    for (int k = 1; k <= parts; ++k) {
        const PartReader::Part p = reader.take(k);
        QVERIFY(p.opened);
        const QByteArray expected = TestFiles::randomBytes(k % 7 == 0 ? 40 : k % 13, k);
        if (k % 7 == 0) {
            QVERIFY(!p.read && p.file);
            QByteArray all(100, '\0');
            all.resize(p.file->read(all.data(), all.size()));
            QCOMPARE(all, expected);
        } else {
            QVERIFY(p.read);
            QCOMPARE(p.bytes(), QByteArrayView(expected));
        }
    }
}

// A run that fails early lets the reader go with most parts untaken: it ends, and every part
// it opened is let go with it.
void TestPartReader::stopsWithPartsUntaken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("t.bin");
    for (int k = 1; k <= 500; ++k)
        writeFile(partFileName(target, k), QByteArray(k % 2 ? 5 : 50, 'x'));
    Files::Folder folder;
    QVERIFY(folder.openOf(target));
    {
        PartReader reader(folder, 500, 10);
        QVERIFY(reader.take(1).opened);
        QVERIFY(reader.take(2).file);
    }
    // Nothing holds the parts: another run of this program could write them now.
    for (int k = 1; k <= 500; k += 99) {
        Files::BinaryFile f;
        QVERIFY2(f.openExisting(partFileName(target, k)), qPrintable(f.failure().words));
    }
}

QTEST_GUILESS_MAIN(TestPartReader)
#include "test_partreader.moc"
