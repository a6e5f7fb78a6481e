// Parts that prove themselves: the split's checksum file, the join's checks and verify.
#include "RunEnd.h"
#include "TestFiles.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestFiles::readFile;
using TestFiles::writeFile;
using State = JoinJob::PartState::State;

namespace
{
// Runs splits and joins in a temporary folder and checks what the list of SHA-256 hashes beside
// the parts makes of them. The observer here answers the engines' two questions, whether to write
// the list and whether to delete, from plain fields that a test sets before the run. splitFour
// makes a good set; the damage test then spoils one thing in it, passes it through
// JoinJob::prepare, run and verify, and compares the answers with its data row.
struct Checksummed : RunObserver {
    bool on = true;
    bool remove = false;
    bool checksums() override { return on; }
    bool deleteMode() override { return remove; }
};
} // namespace

// Qt Test calls init before each test function and again before each data row, so the damage done
// for one row never reaches the next.
class TestChecksummed : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void splitWritesWhatSha256sumChecks();
    void splitWithoutChecksumsRemovesAnEarlierFile();
    void damage_data();
    void damage();
    void deleteModeDeletesTheList();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A checksummed split of 3500 bytes into parts of 1000; the source is then removed.
    QString splitFour();
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_source;
};

void TestChecksummed::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes that folder with its
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_source = TestFiles::randomBytes(3500, 41);
}

// Returns the path a join is to rebuild, or an empty string when the split failed or the count was
// wrong. QVERIFY does not work in a function that returns a value, so callers check the result.
// 3500 bytes make parts of 1000, 1000, 1000 and 500.
QString TestChecksummed::splitFour()
{
    const QString source = path(QStringLiteral("report.zip"));
    writeFile(source, m_source);
    Checksummed observer;
    const RunResult r = SplitEngine::run(source, 1000, observer);
    if (!r.finished() || r.parts != 4)
        return QString();
    // With the source gone, a file of this name can later come only from a join.
    QFile::remove(source);
    return source;
}

void TestChecksummed::splitWritesWhatSha256sumChecks()
{
    const QString source = splitFour();
    QVERIFY(!source.isEmpty());
    const QByteArray list = readFile(checksumFileName(source));
    // Four line ends for four parts: the last line has one as well.
    QCOMPARE(list.count('\n'), 4);
    QVERIFY(list.endsWith("  report.zip.4\n"));
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (tool.isEmpty())
        QSKIP("no sha256sum to check the list with");
    QProcess check;
    // The list holds bare names, so the tool must run in the folder of the parts.
    check.setWorkingDirectory(m_dir->path());
    check.start(tool, {QStringLiteral("-c"), QStringLiteral("report.zip.sha256")});
    QVERIFY(check.waitForFinished());
    QCOMPARE(check.exitCode(), 0);
    // The tool prints one such line for each good file. Counting them shows that no part was left
    // out of the list, which the exit code alone would not.
    QCOMPARE(check.readAllStandardOutput().count(": OK\n"), 4);
}

void TestChecksummed::splitWithoutChecksumsRemovesAnEarlierFile()
{
    const QString source = path(QStringLiteral("report.zip"));
    writeFile(source, m_source);
    writeFile(checksumFileName(source), "an earlier list\n");
    Checksummed observer;
    observer.on = false;
    QVERIFY(SplitEngine::run(source, 1000, observer).finished());
    // It would no longer fit the parts.
    QVERIFY(!QFile::exists(checksumFileName(source)));
    // A set without a list can still be joined.
    QVERIFY(JoinJob::prepare(source));
}

void TestChecksummed::damage_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind"); // what the join refuses, -1: it finds it while copying
    QTest::addColumn<QString>("part");
    QTest::addColumn<QList<int>>("states"); // verify's, for parts 1 to 4 (and a fifth)
    const int ok = int(State::Ok);
    // One bit changes and the size stays, so only the hash can tell: prepare passes and the copy
    // finds it.
    QTest::newRow("a flipped byte")
        << "flip 3" << -1 << "report.zip.3" << QList<int>{ok, ok, int(State::DamagedChecksum), ok};
    // Part 2 shrinks from 1000 to 400 bytes while its neighbours keep 1000, so prepare refuses the
    // set by size, before any copying.
    QTest::newRow("a short part") << "cut 2" << int(FailureKind::DamagedSize) << "report.zip.2"
                                  << QList<int>{ok, int(State::DamagedSize), ok, ok};
    // The last part may be shorter than the others, so 400 bytes instead of 500 is not a wrong
    // size; its hash gives it away.
    QTest::newRow("a short last part")
        << "cut 4" << -1 << "report.zip.4" << QList<int>{ok, ok, ok, int(State::DamagedChecksum)};
    QTest::newRow("the last part missing")
        << "remove 4" << int(FailureKind::ListedMissing) << "report.zip.4"
        << QList<int>{ok, ok, ok, int(State::Missing)};
    QTest::newRow("an extra part") << "extra 5" << int(FailureKind::NotListed) << "report.zip.5"
                                   << QList<int>{ok, ok, ok, ok, int(State::NotListed)};
    // No states here: verify returns an error instead of the parts when a line of the list is
    // wrong.
    QTest::newRow("a wrong list line")
        << "line" << int(FailureKind::NoChecksumLine) << "report.zip.sha256" << QList<int>{};
}

void TestChecksummed::damage()
{
    QFETCH(QString, how);
    QFETCH(int, kind);
    QFETCH(QString, part);
    QFETCH(QList<int>, states);
    const QString source = splitFour();
    QVERIFY(!source.isEmpty());
    // "flip 3" gives "3". "line" has no second word, and victim is then not used.
    const QString n = how.section(QLatin1Char(' '), 1);
    const QString victim = path(QStringLiteral("report.zip.") + n);
    if (how.startsWith(QLatin1String("flip"))) {
        QByteArray bytes = readFile(victim);
        bytes[100] = char(bytes[100] ^ 0x20);
        writeFile(victim, bytes);
    } else if (how.startsWith(QLatin1String("cut"))) {
        QVERIFY(QFile::resize(victim, 400));
    } else if (how.startsWith(QLatin1String("remove"))) {
        QVERIFY(QFile::remove(victim));
    } else if (how.startsWith(QLatin1String("extra"))) {
        writeFile(victim, "one more");
    } else {
        QByteArray list = readFile(checksumFileName(source));
        list.replace("  report.zip.2", " report.zip.2");
        writeFile(checksumFileName(source), list);
    }
    // Taken after the damage and with hidden files, so the comparison below also catches a
    // temporary file the join leaves behind.
    const auto before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);

    // The join refuses before it writes anything, or stops before the target has its name.
    const auto plan = JoinJob::prepare(source);
    if (kind >= 0) {
        QVERIFY(!plan);
        QCOMPARE(int(plan.error().kind), kind);
        QCOMPARE(plan.error().file, path(part));
        // The list that names the part, or the line of it that names none.
        const Failure& f = plan.error();
        if (f.is(FailureKind::ListedMissing) || f.is(FailureKind::NotListed))
            QCOMPARE(f.other, checksumFileName(source));
        QCOMPARE(f.line, f.is(FailureKind::NoChecksumLine) ? 2 : 0);
    } else {
        QVERIFY(plan);
        Checksummed observer;
        // Deleting is switched on to show that a failed join removes neither the parts nor the
        // list.
        observer.remove = true;
        const RunResult r = JoinJob::run(*plan, observer);
        QVERIFY(!r.finished());
        QVERIFY(r.failure);
        QCOMPARE(r.failure->kind, FailureKind::DamagedChecksum);
        QCOMPARE(QFileInfo(r.failure->file).fileName(), part);
        QCOMPARE(causeOf(r), r.failure->file + " is damaged (checksum)");
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), before);

    const auto verified = JoinJob::verify(source);
    if (states.isEmpty()) {
        QVERIFY(!verified);
        QCOMPARE(verified.error().kind, FailureKind::NoChecksumLine);
        QCOMPARE(verified.error().line, 2);
        return;
    }
    QVERIFY(verified);
    QList<int> got;
    for (const JoinJob::PartState& p : *verified)
        got.append(int(p.state));
    // verify does not stop at a bad part: with part 3 flipped it still reports part 4 as Ok.
    QCOMPARE(got, states);
}

void TestChecksummed::deleteModeDeletesTheList()
{
    const QString source = splitFour();
    QVERIFY(!source.isEmpty());
    const auto plan = JoinJob::prepare(source);
    QVERIFY(plan);
    QCOMPARE(plan->expectedHashes.size(), 4);
    Checksummed observer;
    observer.remove = true;
    QVERIFY(JoinJob::run(*plan, observer).finished());
    QCOMPARE(readFile(source), m_source);
    // The parts, the list and whatever else the split put in the folder are gone.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"report.zip"}));
}

QTEST_GUILESS_MAIN(TestChecksummed)
#include "test_checksummed.moc"
