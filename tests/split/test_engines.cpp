#include "RunEnd.h"
#include "TestFiles.h"
#include "TinyDisk.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"
#include "split/JoinEngine.h"
#include "split/JoinJob.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"
#include "split/SplitRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using SplitOutcome = RunEnd;
using JoinOutcome = RunEnd;

using TestFiles::pattern;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

struct SplitRecorder : SplitEngine::Observer {
    QStringList events;
    bool remove = false;
    qint64 bytes = 0;
    void blockRead(qint64 n) override
    {
        bytes += n;
        events << QStringLiteral("read %1").arg(n);
    }
    void partStarting(int n, int total) override
    {
        events << QStringLiteral("Split Count: %1 of %2").arg(n).arg(total);
    }
    bool deleteMode() override
    {
        events << QStringLiteral("delete mode");
        return remove;
    }
    bool checksums() override
    {
        events << QStringLiteral("checksums");
        return false;
    }
};

struct JoinRecorder : JoinEngine::Observer {
    QStringList events;
    bool remove = false;
    int yields = 0;
    int stopAt = 0; // the user stops the run at this look, 0 for never
    int looks = 0;
    bool cancelled() override { return stopAt > 0 && ++looks >= stopAt; }
    std::function<void(int)> onYield; // receives the number of the part about to be taken in
    void yield() override
    {
        ++yields;
        events << QStringLiteral("yield");
        if (onYield)
            onYield(yields);
    }
    void partJoined(int k, int total, qint64 written) override
    {
        events << QStringLiteral("Join Count: %1 of %2 (%3)").arg(k).arg(total).arg(written);
    }
    bool deleteMode() override
    {
        events << QStringLiteral("delete mode");
        return remove;
    }
};
} // namespace

class TestEngines : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void announcedTotal_data();
    void announcedTotal();
    void split_data();
    void split();
    void splitReportsInOrder();
    void splitBareNameUsesCurrentFolder();
    void splitRemovesStaleParts();
    void staleRemovalAcrossGaps();
    void staleRemovalFails();
    void splitNeverWritesThroughOldNames();
    void splitReadsReadOnlySource();
    void splitUnreadableSource_data();
    void splitUnreadableSource();
    void splitWriteFailures_data();
    void splitWriteFailures();
    void splitReadFailureMidway();
    void splitSourceShrinks();
    void splitOnFullDisk();
    void scriptOnFullDisk();
    void splitWaitsForTheDisk_data();
    void splitWaitsForTheDisk();
    void splitOutsideItsLimits();
    void interruptedRun_data();
    void interruptedRun();
    void splitRefusedScriptName();
    void splitLargerThan4GiB();

    void probe();
    void join_data();
    void join();
    void joinDeleteMode_data();
    void joinDeleteMode();
    void joinPartVanishes();
    void joinPartReadsShort_data();
    void joinPartReadsShort();
    void joinFailures_data();
    void joinFailures();
    void joinGathersSmallParts_data();
    void joinGathersSmallParts();
    void checkedPartsKeepTheirOrder_data();
    void checkedPartsKeepTheirOrder();
    void joinPlacesPartsInMemory_data();
    void joinPlacesPartsInMemory();
    void joinOnFullDisk();
    void joinLeavesWhatAppearsMeanwhile_data();
    void joinLeavesWhatAppearsMeanwhile();
    void joinReadsReadOnlyParts();
    void joinIntoPipe();
    void joinDeleteFails();
    void joinLargerThan4GiB();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString makeSource(qint64 length, const QString& name = QStringLiteral("src.bin"));
    void makeParts(const QString& target, const QList<qint64>& lengths);
    QByteArray concatenated(const QString& target, int parts) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEngines::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The run in memory must not pass on the disk unseen.
    if (qEnvironmentVariableIntValue("BRAVIK_TEST_IN_MEMORY") == 1)
        QCOMPARE(QStorageInfo(m_dir->path()).fileSystemType(), QByteArray("tmpfs"));
}

void TestEngines::cleanup()
{
    Files::Faults::reset();
    m_dir.reset();
}

QString TestEngines::makeSource(qint64 length, const QString& name)
{
    const QString p = path(name);
    writeFile(p, pattern(length));
    return p;
}

void TestEngines::makeParts(const QString& target, const QList<qint64>& lengths)
{
    for (int k = 1; k <= lengths.size(); ++k)
        writeFile(partFileName(target, k), pattern(lengths.at(k - 1), k));
}

QByteArray TestEngines::concatenated(const QString& target, int parts) const
{
    QByteArray all;
    for (int k = 1; k <= parts; ++k)
        all += readFile(partFileName(target, k));
    return all;
}

void TestEngines::announcedTotal_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<int>("total");
    QTest::newRow("empty") << qint64(0) << qint64(10) << 0;
    QTest::newRow("exact multiple") << qint64(30) << qint64(10) << 3;
    QTest::newRow("one over") << qint64(31) << qint64(10) << 4;
    QTest::newRow("one under") << qint64(29) << qint64(10) << 3;
    QTest::newRow("part larger") << qint64(5) << qint64(10) << 1;
    // A quotient of n.5 rounds to even and must still come out as the ceiling.
    QTest::newRow("two and a half") << qint64(25) << qint64(10) << 3;
    QTest::newRow("three and a half") << qint64(35) << qint64(10) << 4;
    QTest::newRow("5 GiB in floppies") << (qint64(5) << 30) << qint64(1474560) << 3641;
    QTest::newRow("most parts") << qint64(32766) * 1474560 << qint64(1474560) << 32766;
    // The window's estimates show a negative size as a negative count: the ceiling still.
    QTest::newRow("negative part size") << qint64(25) << qint64(-10) << -2;
    QTest::newRow("negative, below one") << qint64(5) << qint64(-10) << 0;
}

void TestEngines::announcedTotal()
{
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QFETCH(int, total);
    QCOMPARE(SplitRules::partCount(length, partSize), total);
}

void TestEngines::split_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<bool>("deleteMode");
    // The script's lines that join, rename and delete: they follow the count and the mode.
    QTest::addColumn<QStringList>("joinLines");
    const QString first = QStringLiteral(R"(COPY /B "src.bin.1" "%JOIN_OUT%")");
    const QString move = QStringLiteral(R"(MOVE /Y "%JOIN_OUT%" "src.bin" >NUL)");
    const QString deleteScript = QStringLiteral(
        R"(DEL "src.bin.bat" & ECHO Done!& (IF DEFINED JOIN_PAUSE PAUSE) & EXIT /B 0)");
    QTest::newRow("exact multiple")
        << qint64(3000) << qint64(1000) << false
        << QStringList{R"(COPY /B "src.bin.1"+"src.bin.2"+"src.bin.3" "%JOIN_OUT%")", move};
    QTest::newRow("k*S+m")
        << qint64(3001) << qint64(1000) << true
        << QStringList{R"(COPY /B "src.bin.1"+"src.bin.2"+"src.bin.3"+"src.bin.4" "%JOIN_OUT%")",
                       move,
                       R"(DEL "src.bin.1")",
                       R"(DEL "src.bin.2")",
                       R"(DEL "src.bin.3")",
                       R"(DEL "src.bin.4")",
                       deleteScript};
    QTest::newRow("S equals L") << qint64(1000) << qint64(1000) << false
                                << QStringList{first, move};
    const QString rename = QStringLiteral(R"(MOVE /Y "src.bin.1" "src.bin" >NUL)");
    QTest::newRow("S above L") << qint64(999) << qint64(100000) << true
                               << QStringList{rename, deleteScript};
    QString twelve = QStringLiteral(R"(COPY /B "src.bin.1")");
    for (int k = 2; k <= 12; ++k)
        twelve += QStringLiteral(R"(+"src.bin.%1")").arg(k);
    twelve += QStringLiteral(R"( "%JOIN_OUT%")");
    QTest::newRow("one byte parts")
        << qint64(12) << qint64(1) << false << QStringList{twelve, move};
    // No part at all: the script still names part 1, and fails without it.
    QTest::newRow("empty") << qint64(0) << qint64(1000) << false << QStringList{first, move};
    QTest::newRow("empty, delete")
        << qint64(0) << qint64(1000) << true << QStringList{rename, deleteScript};
    QTest::newRow("floppies")
        << qint64(10000000) << qint64(1474560) << false
        << QStringList{
               R"(COPY /B "src.bin.1"+"src.bin.2"+"src.bin.3"+"src.bin.4"+"src.bin.5"+"src.bin.6"+"src.bin.7" "%JOIN_OUT%")",
               move};
}

void TestEngines::split()
{
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QFETCH(bool, deleteMode);
    QFETCH(QStringList, joinLines);
    const QString source = makeSource(length);
    const QByteArray original = readFile(source);
    const int total = SplitRules::partCount(length, partSize);

    SplitRecorder observer;
    observer.remove = deleteMode;
    const RunResult result = SplitEngine::run(source, partSize, observer);
    QCOMPARE(runEnd(result), SplitOutcome::Finished);
    QCOMPARE(result.parts, total);
    QVERIFY(result.scriptProblem.isEmpty());
    QCOMPARE(observer.bytes, length);
    QCOMPARE(observer.events.last(), QStringLiteral("delete mode"));
    QCOMPARE(observer.events.filter(QStringLiteral("Split Count")).size(), total);

    for (int k = 1; k <= total; ++k) {
        const QByteArray part = readFile(partFileName(source, k));
        QCOMPARE(part, original.mid((k - 1) * partSize, partSize));
    }
    QVERIFY(!exists(partFileName(source, total + 1)));
    QCOMPARE(concatenated(source, total), original);
    QCOMPARE(readFile(source), original);

    const QByteArray script = Files::readAll(joinScriptName(source)).value();
    QVERIFY(script.endsWith("\r\n"));
    QStringList written = QString::fromLatin1(script).split(QStringLiteral("\r\n"));
    written.removeIf([](const QString& line) {
        return !line.startsWith(QLatin1String("COPY ")) &&
               !line.startsWith(QLatin1String("MOVE ")) && !line.startsWith(QLatin1String("DEL "));
    });
    QCOMPARE(written, joinLines);
}

void TestEngines::splitReportsInOrder()
{
    const QString source = makeSource(2500);
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    // The bar counts a block when it is read, the label names a part just before it is written.
    // Whether to write the checksum file is asked once, before the first part.
    const QStringList expected{
        "checksums",           "read 1000", "Split Count: 1 of 3", "read 1000",
        "Split Count: 2 of 3", "read 500",  "Split Count: 3 of 3", "read 0",
        "delete mode"};
    QCOMPARE(observer.events, expected);
}

void TestEngines::splitBareNameUsesCurrentFolder()
{
    makeSource(1500, QStringLiteral("bare.bin"));
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(QStringLiteral("bare.bin"), 1000, observer)),
             SplitOutcome::Finished);
    QVERIFY(exists(path("bare.bin.1")) && exists(path("bare.bin.2")));
    const QByteArray script = Files::readAll(path("bare.bin.bat")).value();
    QVERIFY(script.contains("COPY /B \"bare.bin.1\"+\"bare.bin.2\" \"%JOIN_OUT%\"\r\n"));
    QVERIFY(script.contains("MOVE /Y \"%JOIN_OUT%\" \"bare.bin\" >NUL\r\n"));
}

void TestEngines::splitRemovesStaleParts()
{
    // 5000 bytes in five parts, later 2500 bytes of the same name in three.
    const QString source = makeSource(5000);
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    writeFile(source, pattern(2500, 3));
    // Even a part without write permission goes; it is ours, from the earlier split.
    QVERIFY(QFile::setPermissions(partFileName(source, 5), QFile::ReadOwner));
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    QVERIFY(!exists(partFileName(source, 4)));
    QVERIFY(!exists(partFileName(source, 5)));

    // The join finds this run's parts only and rebuilds this run's source.
    QCOMPARE(JoinEngine::probe(source).size(), 3);
    QVERIFY(QFile::remove(source));
    JoinRecorder joiner;
    const RunResult joined = JoinEngine::run(source, 3, joiner);
    QCOMPARE(runEnd(joined), JoinOutcome::Finished);
    QCOMPARE(readFile(source), pattern(2500, 3));
}

void TestEngines::staleRemovalAcrossGaps()
{
    // A stale part above a gap would make the join refuse the new split: it goes as well.
    const QString source = makeSource(2500);
    writeFile(partFileName(source, 4), "four");
    writeFile(partFileName(source, 6), "six");
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    QVERIFY(!exists(partFileName(source, 4)));
    QVERIFY(!exists(partFileName(source, 6)));
    QCOMPARE(JoinEngine::probe(source).size(), 3);
    QVERIFY(JoinJob::prepare(source));
}

void TestEngines::staleRemovalFails()
{
    // A stale part that stays would be joined in: the run fails and writes no script.
    const QString source = makeSource(2500);
    writeFile(partFileName(source, 4), "four");
    writeFile(joinScriptName(source), "old script");
    Files::Faults::failAt(Files::Faults::Op::Remove, partFileName(source, 4));
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, 1000, observer);
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    QCOMPARE(result.parts, 3);
    QVERIFY2(causeOf(result).contains(partFileName(source, 4)), qPrintable(causeOf(result)));
    // The earlier script went before the first part changed, and the mark stays.
    QCOMPARE(readFile(joinScriptName(source)), QByteArray("<missing>"));
    QVERIFY(exists(unfinishedMarkName(source)));
}

void TestEngines::splitNeverWritesThroughOldNames()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX hard and symbolic links; QFile::link makes a shortcut on Windows");
#else
    // An old part that is a second name of another file, or a link to one (here to a file that
    // is missing): the new part takes the name, and the other file stays as it was.
    const QString source = makeSource(3000);
    const QString other = path("other.bin");
    writeFile(other, "other");
    QVERIFY(::link(QFile::encodeName(other).constData(),
                   QFile::encodeName(partFileName(source, 1)).constData()) == 0);
    QVERIFY(QFile::link(path("missing.bin"), partFileName(source, 2)));
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    QCOMPARE(concatenated(source, 3), pattern(3000));
    QCOMPARE(readFile(other), QByteArray("other"));
    QVERIFY(!exists(path("missing.bin")));
    QVERIFY(!QFileInfo(partFileName(source, 2)).isSymLink());

    // The same for the script: a link at its name is replaced, never written through.
    const QString victim = path("victim.txt");
    writeFile(victim, "victim");
    QVERIFY(QFile::remove(joinScriptName(source)));
    QVERIFY(QFile::link(victim, joinScriptName(source)));
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, observer)), SplitOutcome::Finished);
    QCOMPARE(readFile(victim), QByteArray("victim"));
    QVERIFY(!QFileInfo(joinScriptName(source)).isSymLink());
    QVERIFY(readFile(joinScriptName(source)).startsWith("@ECHO OFF"));
#endif
}

void TestEngines::splitReadsReadOnlySource()
{
    // The source is only read: one without write permission splits all the same.
    const QString source = makeSource(2500);
    QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup));
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, 1000, observer);
    QCOMPARE(runEnd(result), SplitOutcome::Finished);
    QCOMPARE(concatenated(source, 3), pattern(2500));
    QVERIFY(!exists(unfinishedMarkName(source)));
}

void TestEngines::splitUnreadableSource_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("open fails") << "open fails";
}

void TestEngines::splitUnreadableSource()
{
    QFETCH(QString, how);
    const QString source = path("src.bin");
    if (how == "pipe") {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps no pipe among the files of a folder");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
#endif
    } else if (how == "folder") {
        QVERIFY(QDir().mkdir(source));
    } else if (how == "open fails") {
        makeSource(2500);
        Files::Faults::failAt(Files::Faults::Op::Open, source);
    }
    const QStringList before =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, 1000, observer);
    QCOMPARE(runEnd(result), SplitOutcome::ReadError);
    QCOMPARE(result.parts, 0);
    QVERIFY(observer.events.isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    if (how == "read-only")
        QCOMPARE(readFile(source), pattern(2500));
}

void TestEngines::splitWriteFailures_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("part"); // the part the fault hits, 0: the script
    QTest::addColumn<int>("complete");
    QTest::addColumn<qint64>("failedPartLength"); // -1: the failing part does not exist
    using Op = Files::Faults::Op;
    QTest::newRow("part 1 cannot be opened") << int(Op::Open) << 1 << 0 << qint64(-1);
    QTest::newRow("part 3 cannot be opened") << int(Op::Open) << 3 << 2 << qint64(-1);
    // A part that did not get all of its bytes is removed, so no join takes it in.
    QTest::newRow("writing part 2 fails") << int(Op::Write) << 2 << 1 << qint64(-1);
    QTest::newRow("flushing part 3 fails") << int(Op::Flush) << 3 << 2 << qint64(-1);
    // The parts are closed once they are on the disk.
    QTest::newRow("closing part 2 fails") << int(Op::Close) << 2 << 1 << qint64(-1);
    QTest::newRow("old part cannot be deleted") << int(Op::Remove) << 2 << 1 << qint64(4);
    QTest::newRow("script cannot be written") << int(Op::WriteText) << 0 << 3 << qint64(-2);
}

void TestEngines::splitWriteFailures()
{
    QFETCH(int, op);
    QFETCH(int, part);
    QFETCH(int, complete);
    QFETCH(qint64, failedPartLength);
    const QString source = makeSource(2500);
    writeFile(partFileName(source, 2), "old!");
    writeFile(joinScriptName(source), "old script");
    Files::Faults::failAt(Files::Faults::Op(op),
                          part ? partFileName(source, part) : joinScriptName(source));

    SplitRecorder observer;
    observer.remove = true;
    const RunResult result = SplitEngine::run(source, 1000, observer);
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    QCOMPARE(result.parts, complete);
    // The cause names the file it happened to.
    const QString failed =
        failedPartLength == -2 ? joinScriptName(source) : partFileName(source, complete + 1);
    QVERIFY2(causeOf(result).contains(failed), qPrintable(causeOf(result)));
    for (int k = 1; k <= complete; ++k)
        QCOMPARE(readFile(partFileName(source, k)), pattern(2500).mid((k - 1) * 1000, 1000));
    if (failedPartLength == -1)
        QVERIFY(!exists(partFileName(source, complete + 1)));
    else if (failedPartLength >= 0)
        QCOMPARE(QFileInfo(partFileName(source, complete + 1)).size(), failedPartLength);
    // No failed run leaves a script. The earlier one went before the first part changed; the
    // mark keeps the join from taking in what is left.
    QCOMPARE(readFile(joinScriptName(source)), QByteArray("<missing>"));
    QVERIFY(exists(unfinishedMarkName(source)));
    QCOMPARE(readFile(source), pattern(2500));
}

void TestEngines::splitReadFailureMidway()
{
    // The source is read a block (256 KiB) at a time: its second read fails once part 1 is
    // whole, before part 2 has any bytes.
    constexpr qint64 Block = 256 << 10;
    const QString source = makeSource(5 * Block / 2);
    Files::Faults::failAt(Files::Faults::Op::Read, source, 2);
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, Block, observer);
    QCOMPARE(runEnd(result), SplitOutcome::ReadError);
    QCOMPARE(result.parts, 1);
    QCOMPARE(readFile(partFileName(source, 1)), pattern(5 * Block / 2).left(Block));
    QVERIFY(!exists(partFileName(source, 2)));
    QVERIFY(!exists(joinScriptName(source)));
    QVERIFY(!observer.events.contains("delete mode"));
}

void TestEngines::splitSourceShrinks()
{
    // The source is read once, a block (256 KiB) at a time. Cut short to 1.125 MiB while part
    // 1100 is about to be written, from the fifth block (up to 1.25 MiB): the parts up to the
    // end of that block hold what was read, the part the block ended in is not kept, nor a
    // script.
    constexpr qint64 MiB = 1 << 20;
    struct Shrinker : SplitRecorder {
        QString source;
        bool cut = false;
        void partStarting(int n, int total) override
        {
            SplitRecorder::partStarting(n, total);
            if (n == 1100)
                cut = QFile::resize(source, 9 * MiB / 8);
        }
    } observer;
    observer.source = makeSource(3 * MiB);
    const RunResult result = SplitEngine::run(observer.source, 1000, observer);
#ifdef Q_OS_WIN
    // Windows keeps everyone else out of a file opened unshared: the source stays whole.
    QVERIFY(!observer.cut);
    QCOMPARE(runEnd(result), SplitOutcome::Finished);
    QCOMPARE(concatenated(observer.source, 3146), pattern(3 * MiB));
    return;
#endif
    QVERIFY(observer.cut);
    QCOMPARE(runEnd(result), SplitOutcome::ReadError);
    const int whole = int(5 * MiB / 4 / 1000);
    QCOMPARE(result.parts, whole);
    QCOMPARE(concatenated(observer.source, whole), pattern(3 * MiB).left(whole * 1000));
    QVERIFY(!exists(partFileName(observer.source, whole + 1)));
    QVERIFY(!exists(joinScriptName(observer.source)));
}

void TestEngines::splitWaitsForTheDisk_data()
{
    // 300 parts: the first ones are waited for while later ones are written, the last ones at
    // the end, then the folder. Each of these waits is a flush, counted from the first.
    QTest::addColumn<int>("failingFlush"); // 0: none fails
    QTest::addColumn<int>("onDisk");       // parts reported complete
    QTest::newRow("part 1") << 1 << 0;
    QTest::newRow("part 150") << 150 << 149;
    QTest::newRow("the last part") << 300 << 299;
    QTest::newRow("the folder") << 301 << 300;
    QTest::newRow("the script's name") << 302 << 300;
    QTest::newRow("none") << 0 << 300;
}

void TestEngines::splitWaitsForTheDisk()
{
    QFETCH(int, failingFlush);
    QFETCH(int, onDisk);
    const QString source = makeSource(3000);
    writeFile(joinScriptName(source), "old script");
    // The folder's first flush makes the mark durable, its second the script's name (the
    // script flushes it as every new file does), its third the parts' names.
    if (failingFlush > 300)
        Files::Faults::failAt(Files::Faults::Op::Flush, m_dir->path(), failingFlush == 301 ? 3 : 2);
    else if (failingFlush > 0)
        Files::Faults::failAt(Files::Faults::Op::Flush, partFileName(source, failingFlush));
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, 10, observer);
    QCOMPARE(result.parts, onDisk);
    for (int k = 1; k <= onDisk; ++k)
        QCOMPARE(readFile(partFileName(source, k)), pattern(3000).mid((k - 1) * 10, 10));
    if (failingFlush == 0) {
        QCOMPARE(runEnd(result), SplitOutcome::Finished);
        QVERIFY(readFile(joinScriptName(source)).startsWith("@ECHO OFF"));
        return;
    }
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    // A part that did not reach the disk goes, and so do those after it.
    if (failingFlush <= 300) {
        QVERIFY(!exists(partFileName(source, onDisk + 1)));
        QVERIFY(!exists(partFileName(source, 300)));
    }
    // The cause names the part, or the file whose name in the folder did not reach the disk.
    const QString named = failingFlush == 301 ? source : joinScriptName(source);
#ifdef Q_OS_WIN
    // In the system's words for a write fault, which Windows and Wine put differently.
    if (failingFlush > 300)
        QVERIFY2(causeOf(result).endsWith(" while flushing the folder of " + named) &&
                     !causeOf(result).startsWith("simulated"),
                 qPrintable(causeOf(result)));
    else
        QCOMPARE(causeOf(result),
                 "simulated failure while writing " + partFileName(source, failingFlush));
#else
    QCOMPARE(causeOf(result),
             failingFlush > 300
                 ? "Input/output error while flushing the folder of " + named
                 : "simulated failure while writing " + partFileName(source, failingFlush));
#endif
    // A run that cannot say its parts are on the disk leaves no script to join them.
    QVERIFY(!readFile(joinScriptName(source)).startsWith("@ECHO OFF"));
    QVERIFY(!observer.events.contains("delete mode") || failingFlush > 300);
}

void TestEngines::splitOnFullDisk()
{
    TinyDisk tiny(path("tiny"), QStringLiteral("256k"));
    if (!tiny.mounted())
        QSKIP(qPrintable(tiny.whyNot()));

    const QString source = makeSource(600 * 1024);
    // The source lives outside; its parts are written into the tiny disk.
    const QString inside = tiny.filePath(QStringLiteral("src.bin"));
    QVERIFY(QFile::link(source, inside));
    writeFile(joinScriptName(inside), "old script");
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(inside, 100 * 1024, observer);
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    QVERIFY(result.parts >= 1 && result.parts < 6);
    const QString stub = partFileName(inside, result.parts + 1);
    QCOMPARE(causeOf(result), QStringLiteral("No space left on device while writing ") + stub);
    for (int k = 1; k <= result.parts; ++k)
        QCOMPARE(readFile(partFileName(inside, k)),
                 pattern(600 * 1024).mid((k - 1) * 102400, 102400));
    // The part that did not fit is gone: a join takes the whole parts only.
    QVERIFY(!exists(stub));
    QCOMPARE(JoinEngine::probe(inside).size(), result.parts);
    // The earlier script would join the new parts as if they were all: it went with its own.
    QVERIFY(!exists(joinScriptName(inside)));
}

void TestEngines::scriptOnFullDisk()
{
    // The parts fill the disk to the last block, and the script finds no room.
    TinyDisk tiny(path("tiny"), QStringLiteral("64k"));
    if (!tiny.mounted())
        QSKIP(qPrintable(tiny.whyNot()));
    const QString inside = tiny.filePath(QStringLiteral("src.bin"));
    const QString source = path("src.bin");
    QVERIFY(QFile::link(source, inside));
    const qint64 room = tiny.freeBytes();
    QVERIFY(room >= 4 * 4096);
    writeFile(source, pattern(room));

    SplitRecorder observer;
    const RunResult result = SplitEngine::run(inside, 4096, observer);
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    QCOMPARE(result.parts, int(room / 4096));
    QCOMPARE(concatenated(inside, result.parts), pattern(room));
    QVERIFY2(causeOf(result).startsWith(QStringLiteral("No space left on device")),
             qPrintable(causeOf(result)));
    QVERIFY2(causeOf(result).endsWith(joinScriptName(inside)), qPrintable(causeOf(result)));
    // No script, nothing half-written: the parts, the link and the mark that keeps a join
    // from taking them in.
    QVERIFY(!exists(joinScriptName(inside)));
    QVERIFY(exists(unfinishedMarkName(inside)));
    QStringList left = QDir(tiny.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(left.size(), result.parts + 2);
}

void TestEngines::splitOutsideItsLimits()
{
    // The window never asks for these; the engine still ends them cleanly.
    const QString source = makeSource(100);
    SplitRecorder observer;
    QCOMPARE(runEnd(SplitEngine::run(source, 0, observer)), SplitOutcome::ReadError);
    QVERIFY(!exists(partFileName(source, 1)));

    // One part more than a join can take: the parts stop at the limit and no script is written.
    const QString base = QStringLiteral("/dev/shm");
    if (!QStorageInfo(base).isValid() || QStorageInfo(base).bytesAvailable() < (qint64(1) << 30))
        QSKIP("no memory-backed folder for 32767 small parts");
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    const QString many = dir.filePath(QStringLiteral("many.bin"));
    writeFile(many, pattern(MaxParts + 1));
    observer = SplitRecorder();
    const RunResult result = SplitEngine::run(many, 1, observer);
    QCOMPARE(runEnd(result), SplitOutcome::WriteError);
    QCOMPARE(result.parts, MaxParts);
    QVERIFY(exists(partFileName(many, MaxParts)));
    QVERIFY(!exists(partFileName(many, MaxParts + 1)));
    QVERIFY(!exists(joinScriptName(many)));
}

void TestEngines::interruptedRun_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("stopAt"); // the part before which the user stops the run
    QTest::newRow("split, at the first part") << true << 1;
    QTest::newRow("split, at the third part") << true << 3;
    QTest::newRow("join, at the first part") << false << 1;
    QTest::newRow("join, at the third part") << false << 3;
}

// A run the user stops ends as stopped, on neither the reading nor the writing side, and
// cleans up as after a failure.
void TestEngines::interruptedRun()
{
    QFETCH(bool, split);
    QFETCH(int, stopAt);
    struct Stopping : RunObserver {
        int asked = 0;
        int stopAt = 0;
        bool cancelled() override { return ++asked >= stopAt; }
    } observer;
    observer.stopAt = stopAt;
    const QString source = makeSource(4500);
    RunResult result;
    if (split) {
        result = SplitEngine::run(source, 1000, observer);
    } else {
        makeParts(source, {1000, 1000, 1000, 1000, 500});
        QVERIFY(QFile::remove(source));
        result = JoinEngine::run(source, 5, observer);
    }
    QVERIFY(!result.finished());
    QVERIFY(result.interrupted());
    QCOMPARE(result.failure->kind, FailureKind::Interrupted);
    QCOMPARE(result.failure->file, source);
    QCOMPARE(runEnd(result), RunEnd::Interrupted);
    QVERIFY(!result.readError());
    QCOMPARE(result.parts, stopAt - 1);
    if (split) {
        // The parts before stay, whole; the mark keeps a join from taking them in.
        for (int k = 1; k < stopAt; ++k)
            QCOMPARE(readFile(partFileName(source, k)), pattern(4500).mid((k - 1) * 1000, 1000));
        QVERIFY(!exists(partFileName(source, stopAt)));
        QVERIFY(exists(unfinishedMarkName(source)));
        QVERIFY(!exists(joinScriptName(source)));
    } else {
        QVERIFY(!exists(source));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 5);
    }
}

void TestEngines::splitRefusedScriptName()
{
#ifdef Q_OS_WIN
    // A name Windows allows (it refuses "*"), but not the two code pages alike.
    const QString source = makeSource(2500, QStringLiteral("sm\u00F8rrebr\u00F8d.bin"));
#else
    const QString source = makeSource(2500, QStringLiteral("star*.bin"));
#endif
    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, 1000, observer);
    QCOMPARE(runEnd(result), SplitOutcome::Finished);
    QCOMPARE(result.parts, 3);
    QCOMPARE(result.scriptProblem, JoinScript::refusalText(JoinScript::nameCheck(source).error()));
    QVERIFY(!result.scriptProblem.isEmpty());
    QCOMPARE(concatenated(source, 3), pattern(2500));
    QVERIFY(!exists(joinScriptName(source)));
}

// Room for a 4 GiB test on memory-backed storage, or else beside the other temporary files.
static QString bigFolder(qint64 needed)
{
    for (const QString& base : {QStringLiteral("/dev/shm"), QDir::tempPath()}) {
        const QStorageInfo info(base);
        if (info.isValid() && info.bytesAvailable() > needed)
            return base;
    }
    return {};
}

static void putMarker(const QString& file, qint64 at, const QByteArray& marker)
{
    Files::BinaryFile f;
    QVERIFY(f.open(file));
    QVERIFY(f.seek(at));
    QVERIFY(f.write(marker));
    QVERIFY(f.close());
}

static QByteArray bytesAt(const QString& file, qint64 at, qint64 n)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return {};
    return f.read(n);
}

void TestEngines::splitLargerThan4GiB()
{
    const qint64 length = (qint64(4) << 30) + 4097;
    const QString base = bigFolder(length + (qint64(1) << 30));
    if (base.isEmpty())
        QSKIP("not enough free space for a split of more than 4 GiB");
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    const QString source = dir.filePath("big.bin");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(length)); // sparse: only the markers take room
    }
    const qint64 partSize = qint64(64) << 20;
    const QList<qint64> marks{(qint64(2) << 30) - 2, (qint64(4) << 30) - 1, length - 5};
    for (const qint64 at : marks)
        putMarker(source, at, "MARK");

    SplitRecorder observer;
    const RunResult result = SplitEngine::run(source, partSize, observer);
    QCOMPARE(runEnd(result), SplitOutcome::Finished);
    QCOMPARE(result.parts, 65);
    QCOMPARE(observer.bytes, length);
    QCOMPARE(observer.events.filter("Split Count").last(), QStringLiteral("Split Count: 65 of 65"));
    for (int k = 1; k <= 64; ++k)
        QCOMPARE(QFileInfo(partFileName(source, k)).size(), partSize);
    QCOMPARE(QFileInfo(partFileName(source, 65)).size(), qint64(4097));
    for (const qint64 at : marks) {
        // A marker may straddle two parts.
        const int k = int(at / partSize) + 1;
        const qint64 offset = at % partSize;
        QByteArray got = bytesAt(partFileName(source, k), offset, 4);
        if (got.size() < 4)
            got += bytesAt(partFileName(source, k + 1), 0, 4 - got.size());
        QCOMPARE(got, QByteArray("MARK"));
    }
}

void TestEngines::probe()
{
    const QString target = path("t.bin");
    QVERIFY(JoinEngine::probe(target).isEmpty());
    makeParts(target, {5, 0, 7});
    writeFile(partFileName(target, 5), "after the gap");
    QCOMPARE(JoinEngine::probe(target), (QList<qint64>{5, 0, 7}));
    // A folder is not a part: it ends the set.
    QVERIFY(QFile::remove(partFileName(target, 2)));
    QVERIFY(QDir().mkdir(partFileName(target, 2)));
    QCOMPARE(JoinEngine::probe(target), (QList<qint64>{5}));
}

void TestEngines::join_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::newRow("one part") << QList<qint64>{1000};
    QTest::newRow("three parts") << QList<qint64>{1000, 1000, 500};
    QTest::newRow("zero-length parts") << QList<qint64>{0, 300, 0, 0, 20, 0};
    QTest::newRow("all empty") << QList<qint64>{0, 0};
    QTest::newRow("parts above the chunk")
        << QList<qint64>{9 * 1024 * 1024 + 3, 4 * 1024 * 1024, 1};
    QTest::newRow("twelve parts") << QList<qint64>(12, 77);
}

void TestEngines::join()
{
    QFETCH(QList<qint64>, lengths);
    const QString target = path("t.bin");
    makeParts(target, lengths);
    writeFile(partFileName(target, lengths.size() + 2), "beyond the gap");
    const QByteArray expected = concatenated(target, int(lengths.size()));

    const QList<qint64> found = JoinEngine::probe(target);
    QCOMPARE(found, lengths);
    JoinRecorder observer;
    const RunResult result = JoinEngine::run(target, int(found.size()), observer);
    QCOMPARE(runEnd(result), JoinOutcome::Finished);
    QCOMPARE(result.parts, int(lengths.size()));
    QCOMPARE(readFile(target), expected);

    // Yield before every part, report after it, ask about deleting once at the end.
    QStringList events;
    const int n = int(lengths.size());
    for (int k = 1; k <= n; ++k)
        events << "yield"
               << QStringLiteral("Join Count: %1 of %2 (%3)").arg(k).arg(n).arg(lengths.at(k - 1));
    events << "delete mode";
    QCOMPARE(observer.events, events);
    for (int k = 1; k <= n; ++k)
        QVERIFY(exists(partFileName(target, k)));
}

void TestEngines::joinDeleteMode_data()
{
    QTest::addColumn<bool>("withScript");
    QTest::newRow("with script") << true;
    QTest::newRow("without script") << false;
}

void TestEngines::joinDeleteMode()
{
    QFETCH(bool, withScript);
    const QString source = makeSource(3500);
    SplitRecorder splitter;
    splitter.remove = true;
    QCOMPARE(runEnd(SplitEngine::run(source, 1000, splitter)), SplitOutcome::Finished);
    if (!withScript)
        QVERIFY(QFile::remove(joinScriptName(source)));
    writeFile(partFileName(source, 6), "not in the set");
    QVERIFY(QFile::remove(source));

    JoinRecorder observer;
    observer.remove = true;
    const RunResult result =
        JoinEngine::run(source, int(JoinEngine::probe(source).size()), observer);
    QCOMPARE(runEnd(result), JoinOutcome::Finished);
    QCOMPARE(result.parts, 4);
    QCOMPARE(readFile(source), pattern(3500));
    for (int k = 1; k <= 4; ++k)
        QVERIFY(!exists(partFileName(source, k)));
    QVERIFY(!exists(joinScriptName(source)));
    QCOMPARE(readFile(partFileName(source, 6)), QByteArray("not in the set"));
}

void TestEngines::joinPartVanishes()
{
    const QString target = path("t.bin");
    makeParts(target, {100, 200, 300});
    const int parts = int(JoinEngine::probe(target).size());
    JoinRecorder observer;
    observer.remove = true;
    // Gone just before the join opens it.
    Files::Faults::actBefore(Files::Faults::Op::Open, partFileName(target, 2),
                             [&] { QFile::remove(partFileName(target, 2)); });
    const RunResult result = JoinEngine::run(target, parts, observer);
    QCOMPARE(runEnd(result), JoinOutcome::ReadError);
    QCOMPARE(result.parts, 1);
    // The unfinished join never had the target's name.
    QVERIFY(!exists(target));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(!observer.events.contains("delete mode"));
    QVERIFY(exists(partFileName(target, 1)) && exists(partFileName(target, 3)));
}

void TestEngines::joinPartReadsShort_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("no target before") << false;
    QTest::newRow("an old target") << true;
}

void TestEngines::joinPartReadsShort()
{
    QFETCH(bool, targetThere);
    // A large part fails in the middle of its copy: the unfinished join never gets the
    // target's name, and an old target stays as it was.
    const QString target = path("t.bin");
    makeParts(target, {1000, 9 * 1024 * 1024});
    if (targetThere)
        writeFile(target, "old target");
    // the copy of part 2 fails halfway
    Files::Faults::failAt(Files::Faults::Op::Read, partFileName(target, 2));
    JoinRecorder observer;
    observer.remove = true;
    const RunResult result = JoinEngine::run(target, 2, observer);
    QCOMPARE(runEnd(result), JoinOutcome::ReadError);
    QCOMPARE(result.parts, 1);
    QCOMPARE(readFile(target), targetThere ? QByteArray("old target") : QByteArray("<missing>"));
    QVERIFY(exists(partFileName(target, 1)) && exists(partFileName(target, 2)));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), targetThere ? 3 : 2);
}

void TestEngines::joinFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("targetThere"); // an old target is there before
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("joined");
    QTest::addColumn<bool>("unnamed"); // the file system offers unnamed files
    QTest::newRow("the new file cannot be made")
        << "target open" << false << int(JoinOutcome::WriteError) << 0 << true;
    QTest::newRow("part 2 cannot be opened")
        << "part open" << false << int(JoinOutcome::ReadError) << 1 << true;
    QTest::newRow("part 2 cannot be opened, an old target")
        << "part open" << true << int(JoinOutcome::ReadError) << 1 << true;
    // Small parts reach the target together, in one write here.
    QTest::newRow("writing the parts fails")
        << "write" << true << int(JoinOutcome::WriteError) << 0 << true;
    // The target is flushed once, at the end: none of its parts is known to be on the disk.
    QTest::newRow("flushing the target fails")
        << "flush" << true << int(JoinOutcome::WriteError) << 0 << true;
    QTest::newRow("the new file cannot take the name")
        << "rename" << true << int(JoinOutcome::WriteError) << 0 << true;
    QTest::newRow("writing the parts fails, no unnamed files")
        << "write" << true << int(JoinOutcome::WriteError) << 0 << false;
    QTest::newRow("the new file cannot take the name, no unnamed files")
        << "rename" << true << int(JoinOutcome::WriteError) << 0 << false;
    // A name that was free is taken by a call that refuses a taken one: a link of the unnamed
    // file, or a rename that replaces nothing.
    QTest::newRow("the new file cannot take the free name")
        << "rename" << false << int(JoinOutcome::WriteError) << 0 << true;
    QTest::newRow("the new file cannot take the free name, no unnamed files")
        << "rename" << false << int(JoinOutcome::WriteError) << 0 << false;
    // After the rename the target is whole; only its name may not be on the disk.
    QTest::newRow("flushing the folder fails")
        << "flush folder" << true << int(JoinOutcome::WriteError) << 0 << true;
}

void TestEngines::joinFailures()
{
    QFETCH(QString, how);
    QFETCH(bool, targetThere);
    QFETCH(int, outcome);
    QFETCH(int, joined);
    QFETCH(bool, unnamed);
    const QString target = path("t.bin");
    makeParts(target, {100, 200, 300});
    writeFile(joinScriptName(target), "script");
    if (targetThere)
        writeFile(target, "someone else's");
    using Op = Files::Faults::Op;
    if (!unnamed)
        Files::Faults::failAt(Op::Unnamed, target);
    if (how == "target open")
        Files::Faults::failAt(Op::Open, target);
    else if (how == "part open")
        Files::Faults::failAt(Op::Open, partFileName(target, 2));
    else if (how == "write")
        Files::Faults::failAt(Op::Write, target);
    else if (how == "flush")
        Files::Faults::failAt(Op::Flush, target);
    else if (how == "rename")
        Files::Faults::failAt(Op::Rename, target);
    else if (how == "flush folder")
        Files::Faults::failAt(Op::Flush, m_dir->path());

    JoinRecorder observer;
    observer.remove = true;
    const RunResult result = JoinEngine::run(target, 3, observer);
    QCOMPARE(int(runEnd(result)), outcome);
    QCOMPARE(result.parts, joined);
    QVERIFY(!causeOf(result).isEmpty());
    QVERIFY(!observer.events.contains("delete mode"));
    // After a failure nothing is deleted, and nothing is left beside the parts.
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(readFile(partFileName(target, k)), pattern(100 * k, k));
    QCOMPARE(readFile(joinScriptName(target)), QByteArray("script"));
    const bool renamed = how == "flush folder";
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
             4 + (targetThere || renamed ? 1 : 0));
    if (renamed)
        QCOMPARE(readFile(target), concatenated(target, 3));
    else
        QCOMPARE(readFile(target),
                 targetThere ? QByteArray("someone else's") : QByteArray("<missing>"));
}

void TestEngines::joinGathersSmallParts_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("file"); // 0: the target, else the part of that number
    QTest::addColumn<int>("nth");  // the call of op on that file that fails
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("joined");
    using Op = Files::Faults::Op;
    const int finished = int(JoinOutcome::Finished);
    const int writeError = int(JoinOutcome::WriteError);
    const int readError = int(JoinOutcome::ReadError);
    // Tiny parts reach the target in one write: a fault at its second never comes.
    QTest::newRow("tiny parts, one write")
        << QList<qint64>{100, 200, 300} << int(Op::Write) << 0 << 2 << finished << 3;
    // 128 KiB hold two parts of 50 KiB: parts 1 and 2 go out as part 3 comes, 3 and 4 as part
    // 5 comes, and part 5 at the end.
    const QList<qint64> fifties{50 << 10, 50 << 10, 50 << 10, 50 << 10, 50 << 10};
    QTest::newRow("the second write fails")
        << fifties << int(Op::Write) << 0 << 2 << writeError << 2;
    QTest::newRow("the last write fails") << fifties << int(Op::Write) << 0 << 3 << writeError << 4;
    QTest::newRow("all in three writes") << fifties << int(Op::Write) << 0 << 4 << finished << 5;
    // Those before a large part go out before its copy.
    QTest::newRow("before a large part")
        << QList<qint64>{100, 200, 300 << 10} << int(Op::Write) << 0 << 1 << writeError << 0;
    QTest::newRow("a small part cannot be read")
        << QList<qint64>{100, 200, 300} << int(Op::Read) << 2 << 1 << readError << 1;
}

// Small parts are read into memory and reach the target many at a time; a failure says how
// many parts were appended whole, and leaves no target.
void TestEngines::joinGathersSmallParts()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(int, op);
    QFETCH(int, file);
    QFETCH(int, nth);
    QFETCH(int, outcome);
    QFETCH(int, joined);
    const QString target = path("g.bin");
    makeParts(target, lengths);
    const int parts = int(lengths.size());
    Files::Faults::failAt(Files::Faults::Op(op), file == 0 ? target : partFileName(target, file),
                          nth);
    JoinRecorder observer;
    const RunResult result = JoinEngine::run(target, parts, observer);
    QCOMPARE(int(runEnd(result)), outcome);
    QCOMPARE(result.parts, joined);
    if (result.finished())
        QCOMPARE(readFile(target), concatenated(target, parts));
    else
        QCOMPARE(readFile(target), QByteArray("<missing>"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
             parts + (result.finished() ? 1 : 0));
}

void TestEngines::checkedPartsKeepTheirOrder_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::newRow("small, then large, then small")
        << QList<qint64>{100, 200, 300 << 10, 50, 70 << 10};
    QTest::newRow("large first") << QList<qint64>{300 << 10, 100, 200};
    QTest::newRow("small ones over several writes") << QList<qint64>(7, 50 << 10);
}

// With checksums, small parts read ahead are gathered and large ones copied from the run's
// blocks: each lands in its place, and each is checked against its own hash.
void TestEngines::checkedPartsKeepTheirOrder()
{
    QFETCH(QList<qint64>, lengths);
    const QString target = path("c.bin");
    makeParts(target, lengths);
    const int parts = int(lengths.size());
    QList<QByteArray> hashes;
    for (int k = 1; k <= parts; ++k)
        hashes.append(Sha256::of(readFile(partFileName(target, k))));
    JoinRecorder observer;
    QCOMPARE(runEnd(JoinEngine::run(target, parts, observer, hashes)), JoinOutcome::Finished);
    QCOMPARE(readFile(target), concatenated(target, parts));
    // A part whose hash differs is found, whichever way it came.
    QVERIFY(QFile::remove(target));
    for (const int k : {1, parts}) {
        QList<QByteArray> wrong = hashes;
        wrong[k - 1] = hashes.at(parts - k);
        const RunResult r = JoinEngine::run(target, parts, observer, wrong);
        QCOMPARE(runEnd(r), JoinOutcome::ReadError);
        QCOMPARE(r.failure->kind, FailureKind::DamagedChecksum);
        QCOMPARE(r.failure->file, partFileName(target, k));
        QVERIFY(!QFileInfo::exists(target));
    }
}

void TestEngines::joinPlacesPartsInMemory_data()
{
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("damaged"); // the part whose listed hash is wrong, 0 for none
    QTest::addColumn<int>("stopAt");  // the part before which the user stops, 0 for none
    // Large parts on the whole; tiny ones go through memory.
    const QList<qint64> mixed{(300 << 10) + 3, 100, 0, (1 << 20) + 17, 5, 256 << 10};
    QTest::newRow("large and small, checked") << mixed << true << 0 << 0;
    QTest::newRow("large and small, unchecked") << mixed << false << 0 << 0;
    // More parts than wait open at a time.
    const QList<qint64> many(600, (64 << 10) + 1);
    QTest::newRow("600 parts, checked") << many << true << 0 << 0;
    QTest::newRow("600 parts, unchecked") << many << false << 0 << 0;
    QTest::newRow("a damaged part among 600") << many << true << 300 << 0;
    // The parts given to the threads are done before the run stops, and counted.
    QTest::newRow("stopped before part 300 of 600") << many << true << 0 << 300;
    // More filled than may wait to be hashed.
    QTest::newRow("96 MiB, checked") << QList<qint64>(24, 4 << 20) << true << 0 << 0;
}

// In memory the lanes read the parts into their places side by side; the run still reports
// them in order, and checks each against its own hash.
void TestEngines::joinPlacesPartsInMemory()
{
    QFETCH(QList<qint64>, lengths);
    QFETCH(bool, checked);
    QFETCH(int, damaged);
    QFETCH(int, stopAt);
    if (QStorageInfo(m_dir->path()).fileSystemType() != "tmpfs")
        QSKIP("the parts are placed in a folder in memory only (split_test_engines_in_memory)");
    const QString target = path("m.bin");
    makeParts(target, lengths);
    const int parts = int(lengths.size());
    QList<QByteArray> hashes;
    for (int k = 1; checked && k <= parts; ++k)
        hashes.append(Sha256::of(readFile(partFileName(target, k))));
    if (damaged > 0)
        hashes[damaged - 1] = hashes.at(damaged);
    JoinRecorder observer;
    observer.stopAt = stopAt;
    const RunResult result = JoinEngine::run(target, parts, observer, hashes);
    if (damaged > 0 || stopAt > 0) {
        if (damaged > 0) {
            QCOMPARE(runEnd(result), JoinOutcome::ReadError);
            QCOMPARE(result.failure->kind, FailureKind::DamagedChecksum);
            QCOMPARE(result.failure->file, partFileName(target, damaged));
        } else {
            QCOMPARE(runEnd(result), JoinOutcome::Interrupted);
            QCOMPARE(result.parts, stopAt - 1);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), parts);
        return;
    }
    QCOMPARE(runEnd(result), JoinOutcome::Finished);
    QCOMPARE(result.parts, parts);
    QCOMPARE(readFile(target), concatenated(target, parts));
    QStringList joined = observer.events.filter(QStringLiteral("Join Count"));
    QCOMPARE(joined.size(), parts);
    for (int k = 1; k <= parts; ++k)
        QCOMPARE(
            joined.at(k - 1),
            QStringLiteral("Join Count: %1 of %2 (%3)").arg(k).arg(parts).arg(lengths.at(k - 1)));
}

void TestEngines::joinOnFullDisk()
{
    TinyDisk tiny(path("tiny"), QStringLiteral("256k"));
    if (!tiny.mounted())
        QSKIP(qPrintable(tiny.whyNot()));
    // The parts fit, and the target then finds room for half of them.
    const QString target = tiny.filePath(QStringLiteral("t.bin"));
    makeParts(target, {60 << 10, 60 << 10});
    writeFile(tiny.filePath(QStringLiteral("filler")), pattern(tiny.freeBytes() - (60 << 10)));
    JoinRecorder observer;
    const RunResult result = JoinEngine::run(target, 2, observer);
    QCOMPARE(runEnd(result), JoinOutcome::WriteError);
    QCOMPARE(causeOf(result), QStringLiteral("No space left on device while writing ") + target);
    QVERIFY(!exists(target));
    QCOMPARE(QDir(tiny.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    QCOMPARE(readFile(partFileName(target, 2)), pattern(60 << 10, 2));
}

void TestEngines::joinLeavesWhatAppearsMeanwhile_data()
{
    QTest::addColumn<QString>("what"); // what another program puts at the target's name
    QTest::addColumn<bool>("unnamed"); // the file system offers unnamed files
    for (const bool unnamed : {true, false}) {
        const char* how = unnamed ? "unnamed" : "named";
        QTest::addRow("a file, %s", how) << "file" << unnamed;
        QTest::addRow("a link, %s", how) << "link" << unnamed;
    }
}

void TestEngines::joinLeavesWhatAppearsMeanwhile()
{
    // The target's name was free when the join began, so nobody was asked about replacing
    // what is there: something that appears there during the join is another program's.
    QFETCH(QString, what);
    QFETCH(bool, unnamed);
#ifdef Q_OS_WIN
    if (what == "link")
        QSKIP("symbolic links need a privilege on Windows");
#endif
    const QString target = path("t.bin");
    makeParts(target, {100, 200, 300});
    writeFile(path("other.bin"), "the other");
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, target);
    JoinRecorder observer;
    observer.remove = true;
    observer.onYield = [&](int k) {
        if (k != 2)
            return;
        if (what == "file")
            writeFile(target, "someone else's");
        else
            QVERIFY(QFile::link(path("other.bin"), target));
    };
    const RunResult result = JoinEngine::run(target, 3, observer);
    QCOMPARE(runEnd(result), JoinOutcome::WriteError);
    QVERIFY(result.failure);
    QCOMPARE(result.failure->kind, FailureKind::Exists);
    QCOMPARE(result.failure->file, target);
    QVERIFY(!result.failure->words.isEmpty());
    QVERIFY(!observer.events.contains("delete mode"));
    if (what == "file") {
        QCOMPARE(readFile(target), QByteArray("someone else's"));
    } else {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(readFile(path("other.bin")), QByteArray("the other"));
    }
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(readFile(partFileName(target, k)), pattern(100 * k, k));
    // Nothing of the join is left beside them.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 5);
}

void TestEngines::joinReadsReadOnlyParts()
{
    // Parts are only read: a part without write permission (a copy from a CD, another user's
    // file) joins all the same.
    const QString target = path("t.bin");
    makeParts(target, {100, 200});
    QVERIFY(QFile::setPermissions(partFileName(target, 2), QFile::ReadOwner));
    JoinRecorder observer;
    const RunResult result = JoinEngine::run(target, 2, observer);
    QCOMPARE(runEnd(result), JoinOutcome::Finished);
    QCOMPARE(readFile(target), concatenated(target, 2));
}

void TestEngines::joinIntoPipe()
{
#ifdef Q_OS_WIN
    QSKIP("a named pipe in a folder of files (mkfifo) is POSIX; Windows keeps pipes under "
          "\\\\.\\pipe\\");
#else
    // More than a pipe holds: a write into it would block for ever with nobody reading.
    const QString target = path("t.bin");
    makeParts(target, {300000, 300000});
    QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    JoinRecorder observer;
    observer.remove = true;
    const RunResult result = JoinEngine::run(target, 2, observer);
    QCOMPARE(runEnd(result), JoinOutcome::WriteError);
    QCOMPARE(result.parts, 0);
    QCOMPARE(causeOf(result), JoinEngine::unusableTarget(target));
    QVERIFY(causeOf(result).contains(QStringLiteral("not an ordinary file")));
    QVERIFY(observer.events.isEmpty());
    QCOMPARE(readFile(partFileName(target, 1)), pattern(300000, 1));
    QVERIFY(QFileInfo(target).exists() && !QFileInfo(target).isFile());

    // A folder is refused the same way; a missing or ordinary target is not.
    QVERIFY(QDir().mkdir(path("folder.bin")));
    QVERIFY(JoinEngine::unusableTarget(path("folder.bin")).contains(QStringLiteral("a folder")));
    QVERIFY(JoinEngine::unusableTarget(path("missing.bin")).isEmpty());
    QVERIFY(JoinEngine::unusableTarget(partFileName(target, 1)).isEmpty());
#endif
}

void TestEngines::joinDeleteFails()
{
    const QString target = path("t.bin");
    makeParts(target, {100, 200, 300});
    writeFile(joinScriptName(target), "script");
    Files::Faults::failAt(Files::Faults::Op::Remove, partFileName(target, 2));
    JoinRecorder observer;
    observer.remove = true;
    const RunResult result = JoinEngine::run(target, 3, observer);
    // The target is whole, but the run did not do all it was asked: not a success.
    QCOMPARE(runEnd(result), JoinOutcome::WriteError);
    QCOMPARE(result.parts, 3);
    QCOMPARE(readFile(target), pattern(100, 1) + pattern(200, 2) + pattern(300, 3));
    QVERIFY(!exists(partFileName(target, 1)));
    QVERIFY(exists(partFileName(target, 2)) && exists(partFileName(target, 3)));
    QVERIFY(exists(joinScriptName(target)));
}

void TestEngines::joinLargerThan4GiB()
{
    const QList<qint64> lengths{qint64(3) << 30, (qint64(1) << 30) + 4097, 5};
    const qint64 total = lengths[0] + lengths[1] + lengths[2];
    const QString base = bigFolder(total + (qint64(1) << 30));
    if (base.isEmpty())
        QSKIP("not enough free space for a join of more than 4 GiB");
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    const QString target = dir.filePath("big.bin");
    for (int k = 1; k <= 3; ++k) {
        QFile f(partFileName(target, k));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(lengths[k - 1])); // sparse parts
        f.close();
        putMarker(partFileName(target, k), lengths[k - 1] - 4, QByteArray("END") + char('0' + k));
    }
    QCOMPARE(JoinEngine::probe(target), lengths);
    JoinRecorder observer;
    observer.remove = true;
    const RunResult result = JoinEngine::run(target, 3, observer);
    QCOMPARE(runEnd(result), JoinOutcome::Finished);
    QCOMPARE(QFileInfo(target).size(), total);
    QCOMPARE(bytesAt(target, lengths[0] - 4, 4), QByteArray("END1"));
    QCOMPARE(bytesAt(target, lengths[0] + lengths[1] - 4, 4), QByteArray("END2"));
    QCOMPARE(bytesAt(target, total - 4, 4), QByteArray("END3"));
    QCOMPARE(bytesAt(target, lengths[0] + 12345, 4), QByteArray(4, '\0'));
    QVERIFY(!exists(partFileName(target, 1)));
}

QTEST_APPLESS_MAIN(TestEngines)
#include "test_engines.moc"
