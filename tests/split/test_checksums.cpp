// FILE.sha256 as sha256sum writes and reads it; the real sha256sum checks what is written.
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"
#include "split/Checksums.h"
#include "split/PartNames.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Checksums::Entry;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{
// Checks how the list of part hashes is built, written, read back and refused, in the line format
// of sha256sum. Table tests feed Checksums::lines and parse with fixed hashes and need no files.
// Two tests write parts and let the installed sha256sum judge the list; initTestCase looks the
// tool up once, and these two skip when it is missing. The remaining tests use a temporary folder
// each for round trips, replacement and failures. A function ending in _data fills the rows for
// the test of the same name, which Qt Test runs once per row.
const QByteArray abc("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
// Differs from the hash above, so a test that lists both notices swapped or repeated lines.
const QByteArray empty("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
} // namespace

// QFETCH takes its values out of a QVariant, so the element type of a QList<Entry> column must be
// known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Checksums::Entry)
QT_BEGIN_NAMESPACE
namespace QTest
{
// Lets a failed QCOMPARE print the entries that differ as "name = hash". The returned text is
// allocated by the inner toString and freed by Qt Test, so it must not point into a local object.
template <> char* toString(const Checksums::Entry& e)
{
    return QTest::toString(e.name + QStringLiteral(" = ") + QString::fromLatin1(e.sha256Hex));
}
} // namespace QTest
QT_END_NAMESPACE

class TestChecksums : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void sameAsSha256sum_data();
    void sameAsSha256sum();
    void sha256sumFindsDamage_data();
    void sha256sumFindsDamage();
    void parse_data();
    void parse();
    void readsWhatItWrites();
    void readFailure();
    void writeReplacesWhole();
    void writeFailureKeepsOld();
    void tooLongName();

private:
    // Runs sha256sum in folder; returns its standard output, sets status.
    QByteArray sha256sum(const QString& folder, const QStringList& args, int* status);
    // Full path of the tool, empty when it is not installed.
    QString m_sha256sum;
};

void TestChecksums::initTestCase()
{
    m_sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
}

// Sets status to the exit code after a normal exit and to -1 after a crash, so a crash cannot pass
// for one of the exit codes 0 and 1 that the callers expect.
QByteArray TestChecksums::sha256sum(const QString& folder, const QStringList& args, int* status)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // QProcess starts the tool without a shell, so blanks, a star or a line feed in a name reach
    // it unchanged.
    p.start(m_sha256sum, args);
    // Waiting this way works without an event loop, which this program does not have: its main
    // creates no application object.
    p.waitForFinished(60000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

void TestChecksums::lines_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<QByteArray>>("hashes");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("bare name") << QStringLiteral("report.zip") << QList<QByteArray>{abc, empty}
                               << QList<QByteArray>{abc + "  report.zip.1",
                                                    empty + "  report.zip.2"};
    // Only the bare name: the file lies beside the parts.
    QTest::newRow("folder") << QStringLiteral("/home/ann/my files/a b.iso")
                            << QList<QByteArray>{abc} << QList<QByteArray>{abc + "  a b.iso.1"};
    // An empty list of hashes gives an empty list of lines, not one empty line.
    QTest::newRow("no parts") << QStringLiteral("a") << QList<QByteArray>{} << QList<QByteArray>{};
    // The name is written as UTF-8: ø becomes the two bytes C3 B8 and € the three bytes E2 82 AC.
    QTest::newRow("utf-8") << QStringLiteral("søster €.txt") << QList<QByteArray>{abc}
                           << QList<QByteArray>{abc + "  s\xC3\xB8ster \xE2\x82\xAC.txt.1"};
#ifdef Q_OS_WIN
    // A backslash ends a folder there: the name is what follows it.
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QList<QByteArray>{abc}
                               << QList<QByteArray>{abc + "  b.1"};
    QTest::newRow("drive") << QStringLiteral("C:b") << QList<QByteArray>{abc}
                           << QList<QByteArray>{abc + "  b.1"};
#else
    // What sha256sum escapes: the line begins with a backslash.
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QList<QByteArray>{abc}
                               << QList<QByteArray>{"\\" + abc + "  a\\\\b.1"};
#endif
    // A raw line feed would break the line in two. It is written as a backslash and an n, and the
    // backslash in front of the hash tells the reader to undo this.
    QTest::newRow("line feed") << QStringLiteral("l\nf") << QList<QByteArray>{abc}
                               << QList<QByteArray>{"\\" + abc + "  l\\nf.1"};
    QTest::newRow("carriage return") << QStringLiteral("c\rr") << QList<QByteArray>{abc}
                                     << QList<QByteArray>{"\\" + abc + "  c\\rr.1"};
#ifdef Q_OS_WIN
    // Here the backslash ends a folder and is dropped with it, so only the line feed and the
    // carriage return are left to escape.
    QTest::newRow("all three") << QStringLiteral("\\\n\r") << QList<QByteArray>{abc}
                               << QList<QByteArray>{"\\" + abc + "  \\n\\r.1"};
#else
    // Three characters become six: each is written as a backslash and one more character, in the
    // order they had.
    QTest::newRow("all three") << QStringLiteral("\\\n\r") << QList<QByteArray>{abc}
                               << QList<QByteArray>{"\\" + abc + "  \\\\\\n\\r.1"};
#endif
}

void TestChecksums::lines()
{
    QFETCH(QString, target);
    QFETCH(QList<QByteArray>, hashes);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(Checksums::lines(target, hashes), expected);
}

void TestChecksums::sameAsSha256sum_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("report.zip");
    // The blank at the end lands inside the part's name, before its number.
    QTest::newRow("blanks and percent") << QStringLiteral(" my %PATH% file ");
    QTest::newRow("utf-8") << QStringLiteral("søster €.txt");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("line feed") << QStringLiteral("l\nf");
    QTest::newRow("carriage return") << QStringLiteral("c\rr");
    // The star belongs to the name. It follows the two blanks of the separator and must not be
    // taken for the mark of binary mode, which stands in place of the second blank.
    QTest::newRow("leading star") << QStringLiteral("*star");
}

void TestChecksums::sameAsSha256sum()
{
    // Byte for byte what sha256sum writes for the same parts, and what it checks as OK.
    if (m_sha256sum.isEmpty())
        QSKIP("sha256sum is not installed (Debian package coreutils)");
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString target = dir.filePath(name);
    QList<QByteArray> hashes;
    QStringList parts;
    for (int k = 1; k <= 3; ++k) {
        // Parts of 1000, 2000 and 3000 bytes, each with its own content, so a hash on the wrong
        // line would show.
        const QByteArray content = TestFiles::randomBytes(1000 * k, quint32(k));
        writeFile(partFileName(target, k), content);
        hashes << Sha256::of(content);
        // The tool prints names as it was given them, so it gets the bare ones and runs in their
        // folder.
        parts << partFileName(name, k);
    }
    QVERIFY(Checksums::write(target, hashes));
    int status = -1;
    const QByteArray theirs = sha256sum(dir.path(), parts, &status);
    QCOMPARE(status, 0);
    // Comparing whole files covers the order of the lines, the escapes and the last line end at
    // once.
    QCOMPARE(readFile(checksumFileName(target)), theirs);
    const QByteArray verdict =
        sha256sum(dir.path(), {QStringLiteral("-c"), checksumFileName(name)}, &status);
    // On a failure the tool's own output becomes the message, which names the part it rejected.
    QVERIFY2(status == 0, verdict.constData());
    QCOMPARE(verdict.count(": OK\n"), 3);
}

void TestChecksums::sha256sumFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("flipped byte") << QStringLiteral("flip");
    QTest::newRow("short part") << QStringLiteral("short");
    QTest::newRow("missing part") << QStringLiteral("missing");
}

void TestChecksums::sha256sumFindsDamage()
{
    if (m_sha256sum.isEmpty())
        QSKIP("sha256sum is not installed (Debian package coreutils)");
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.zip"));
    QList<QByteArray> hashes;
    for (int k = 1; k <= 3; ++k) {
        const QByteArray content = TestFiles::pattern(1000, k);
        writeFile(partFileName(target, k), content);
        hashes << Sha256::of(content);
    }
    QVERIFY(Checksums::write(target, hashes));
    // The content part 2 was written with, to be changed in one place. A flip keeps the size at
    // 1000 bytes, a chop leaves 999. The row for the missing part does not use these bytes.
    QByteArray second = TestFiles::pattern(1000, 2);
    if (damage == QLatin1String("flip"))
        second[500] = char(second[500] ^ 0x01);
    else
        second.chop(1);
    if (damage == QLatin1String("missing"))
        QVERIFY(QFile::remove(partFileName(target, 2)));
    else
        writeFile(partFileName(target, 2), second);
    int status = -1;
    const QByteArray verdict =
        sha256sum(dir.path(), {QStringLiteral("-c"), QStringLiteral("report.zip.sha256")}, &status);
    // sha256sum -c ends with 1 when a listed file does not match or cannot be read.
    QCOMPARE(status, 1);
    QVERIFY(verdict.contains("report.zip.1: OK\n"));
    // The text stops at FAILED because the tool adds more words after it for a file it cannot
    // open.
    QVERIFY2(verdict.contains("report.zip.2: FAILED"), verdict.constData());
    QVERIFY(verdict.contains("report.zip.3: OK\n"));
}

void TestChecksums::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QList<int>>("wrongLines");
    const Entry one{QStringLiteral("a.1"), abc};
    const Entry two{QStringLiteral("a.2"), empty};
    QTest::newRow("as written") << QByteArray(abc + "  a.1\n" + empty + "  a.2\n")
                                << QList<Entry>{one, two} << QList<int>{};
    // The line end after the last line is optional; the entry counts either way.
    QTest::newRow("no last line end")
        << QByteArray(abc + "  a.1\n" + empty + "  a.2") << QList<Entry>{one, two} << QList<int>{};
    // Nothing to read is not an error: no entries, no wrong lines, and isWhole() is true.
    QTest::newRow("empty file") << QByteArray() << QList<Entry>{} << QList<int>{};
    // What sha256sum -c takes as well.
    QTest::newRow("upper case") << QByteArray(abc.toUpper() + "  a.1\n") << QList<Entry>{one}
                                << QList<int>{};
    QTest::newRow("binary mode") << QByteArray(abc + " *a.1\n") << QList<Entry>{one}
                                 << QList<int>{};
    // The carriage return before the line feed belongs to the line end and must not end up in the
    // name.
    QTest::newRow("cr lf") << QByteArray(abc + "  a.1\r\n" + empty + "  a.2\r\n")
                           << QList<Entry>{one, two} << QList<int>{};
    // Three blanks follow the hash. Two are the separator, the third begins the name, and the
    // blank at the end is kept too.
    QTest::newRow("blanks in the name")
        << QByteArray(abc + "   a b \n") << QList<Entry>{Entry{QStringLiteral(" a b "), abc}}
        << QList<int>{};
    // The backslash at the start of the line switches escapes on: a doubled one gives one
    // backslash, \n a line feed and \r a carriage return.
    QTest::newRow("escaped") << QByteArray("\\" + abc + "  a\\\\b\\nc\\rd\n")
                             << QList<Entry>{Entry{QStringLiteral("a\\b\nc\rd"), abc}}
                             << QList<int>{};
    // Without that first backslash the same character in a name is taken as it is.
    QTest::newRow("backslash not escaped")
        << QByteArray(abc + "  a\\b\n") << QList<Entry>{Entry{QStringLiteral("a\\b"), abc}}
        << QList<int>{};
    QTest::newRow("utf-8") << QByteArray(abc + "  s\xC3\xB8ster.1\n")
                           << QList<Entry>{Entry{QStringLiteral("søster.1"), abc}} << QList<int>{};
    // Wrong lines are named by their number; the others are read all the same.
    QTest::newRow("short hash") << QByteArray(abc.left(63) + "  a.1\n" + empty + "  a.2\n")
                                << QList<Entry>{two} << QList<int>{1};
    // 65 digits: the hash must have exactly 64, so the extra one is not taken as part of the
    // separator.
    QTest::newRow("long hash") << QByteArray(abc + "0  a.1\n") << QList<Entry>{} << QList<int>{1};
    QTest::newRow("not hex") << QByteArray("g" + abc.mid(1) + "  a.1\n") << QList<Entry>{}
                             << QList<int>{1};
    // After one blank the next character must be a second blank or a star, and here it is the
    // letter a.
    QTest::newRow("one blank") << QByteArray(abc + " a.1\n") << QList<Entry>{} << QList<int>{1};
    QTest::newRow("tab") << QByteArray(abc + "\ta.1\n") << QList<Entry>{} << QList<int>{1};
    QTest::newRow("no name") << QByteArray(abc + "  \n") << QList<Entry>{} << QList<int>{1};
    QTest::newRow("empty line in between") << QByteArray(abc + "  a.1\n\n" + empty + "  a.2\n")
                                           << QList<Entry>{one, two} << QList<int>{2};
    // Only a backslash, n and r may follow a backslash in an escaped name.
    QTest::newRow("unknown escape")
        << QByteArray("\\" + abc + "  a\\tb\n") << QList<Entry>{} << QList<int>{1};
    // The name ends in a backslash with nothing after it to complete the escape.
    QTest::newRow("escape at the end")
        << QByteArray("\\" + abc + "  a\\\n") << QList<Entry>{} << QList<int>{1};
    // The form sha256sum writes with --tag is not read here.
    QTest::newRow("tagged form") << QByteArray("SHA256 (a.1) = " + abc + "\n") << QList<Entry>{}
                                 << QList<int>{1};
    QTest::newRow("third line wrong") << QByteArray(abc + "  a.1\n" + empty + "  a.2\nnonsense\n")
                                      << QList<Entry>{one, two} << QList<int>{3};
}

void TestChecksums::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<Entry>, entries);
    QFETCH(QList<int>, wrongLines);
    const Checksums::Listing listing = Checksums::parse(text);
    QCOMPARE(listing.entries, entries);
    QCOMPARE(listing.wrongLines, wrongLines);
    // A listing is whole exactly when no line was wrong, however many entries it has.
    QCOMPARE(listing.isWhole(), wrongLines.isEmpty());
}

void TestChecksums::readsWhatItWrites()
{
    QTemporaryDir dir;
    QStringList names{QStringLiteral("plain.bin"), QStringLiteral("søster")};
#ifndef Q_OS_WIN
    // Windows allows neither a backslash nor a line break in a name.
    names.append(QStringLiteral("a\\b\nc\rd"));
#endif
    for (const QString& name : names) {
        const QString target = dir.filePath(name);
        // The parts themselves do not exist: write takes the hashes it is given and opens no part.
        // Parts 1 and 3 share a hash, which must not merge their lines.
        QVERIFY(Checksums::write(target, {abc, empty, abc}));
        const Outcome<Checksums::Listing> read = Checksums::read(checksumFileName(target));
        QVERIFY(read);
        QVERIFY(read->isWhole());
        QCOMPARE(read->entries, (QList<Entry>{Entry{partFileName(name, 1), abc},
                                              Entry{partFileName(name, 2), empty},
                                              Entry{partFileName(name, 3), abc}}));
    }
}

void TestChecksums::readFailure()
{
    QTemporaryDir dir;
    const Outcome<Checksums::Listing> read =
        Checksums::read(dir.filePath(QStringLiteral("x.sha256")));
    QVERIFY(!read);
    // A list that is not there has a kind of its own, distinct from a list with wrong lines, which
    // read returns as a Listing.
    QCOMPARE(read.error().kind, FailureKind::Missing);
}

void TestChecksums::writeReplacesWhole()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(Checksums::write(target, {abc, abc, abc}));
    // Three lines, then one. Writing over the old file without cutting it would leave the lines of
    // parts 2 and 3 behind.
    QVERIFY(Checksums::write(target, {empty}));
    QCOMPARE(readFile(checksumFileName(target)), QByteArray(empty + "  a.bin.1\n"));
}

void TestChecksums::writeFailureKeepsOld()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(Checksums::write(target, {abc}));
    // The fault is tied to the path of the list, so the second write fails there while the first
    // one has already succeeded.
    Files::Faults::failAt(Files::Faults::Op::WriteText, checksumFileName(target));
    const Status written = Checksums::write(target, {empty, empty});
    // Reset before the first check: a failing QVERIFY returns at once, and the fault would stay
    // set for the tests that follow.
    Files::Faults::reset();
    QVERIFY(!written);
    QCOMPARE(written.error().file, checksumFileName(target));
    // The old line is still there in full, with nothing of the two new ones.
    QCOMPARE(readFile(checksumFileName(target)), QByteArray(abc + "  a.bin.1\n"));
}

void TestChecksums::tooLongName()
{
    // NAME.sha256 must fit a file name of 255 bytes.
    QTemporaryDir dir;
    // 248 characters and the 7 of ".sha256" make exactly 255.
    const QString fits = dir.filePath(QString(248, QLatin1Char('n')));
    QVERIFY(Checksums::nameCheck(fits));
    QVERIFY(Checksums::write(fits, {abc}));
    // 249 and 7 make 256, one too many, although a part name such as NAME.1 would still fit with
    // 251.
    const QString tooLong = dir.filePath(QString(249, QLatin1Char('n')));
    const Status refused = Checksums::nameCheck(tooLong);
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind, FailureKind::RefusedName);
    // The failure names the target that was asked for, not the list that could not be named.
    QCOMPARE(refused.error().file, tooLong);
    // write refuses such a name by itself, so a caller that did not ask nameCheck first gets the
    // same kind of failure.
    const Status written = Checksums::write(tooLong, {abc});
    QVERIFY(!written);
    QCOMPARE(written.error().kind, FailureKind::RefusedName);
    // The one file is the list of the name that fits; the refused write left nothing behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

QTEST_APPLESS_MAIN(TestChecksums)
#include "test_checksums.moc"
