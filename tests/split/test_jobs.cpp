// The rules before a split or a join, which the window and the command line share.
#include "RunEnd.h"
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/Sha256.h"
#include "split/Checksums.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"
#include "split/SplitJob.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <type_traits>

using TestFiles::writeFile;

namespace
{
QStringList removedLeftovers; // as the file layer's notice reports them
} // namespace

// A split plan comes only from prepare(): no caller fills one in past its checks.
static_assert(!std::is_default_constructible_v<SplitJob::Plan>);
Q_DECLARE_METATYPE(FailureKind)

class TestJobs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void joinRefusals_data();
    void joinRefusals();
    void splitRefusals_data();
    void splitRefusals();
    void unknownParts_data();
    void unknownParts();
    void runsWhereThePlanLooked_data();
    void runsWhereThePlanLooked();
    void joinSweepsAsItRuns();
    void joinRefusesAPartChangedSinceThePlan_data();
    void joinRefusesAPartChangedSinceThePlan();
    void splitListsTheFolderOnce();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestJobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestJobs::joinRefusals_data()
{
    QTest::addColumn<QStringList>("files"); // made in the folder before the join
    QTest::addColumn<int>("kind");          // -1: no refusal
    QTest::addColumn<QString>("file");      // the file the refusal names
    QTest::newRow("parts 1 to 3") << QStringList{"r.zip.1", "r.zip.2", "r.zip.3"} << -1 << "";
    QTest::newRow("no part 1") << QStringList{"r.zip.2"} << int(FailureKind::Missing) << "r.zip.1";
    QTest::newRow("part 2 of 4 missing") << QStringList{"r.zip.1", "r.zip.3", "r.zip.4"}
                                         << int(FailureKind::PartMissing) << "r.zip.2";
    QTest::newRow("no part number") << QStringList{"r.zip.1", "r.zip.03", "r.zip.x4"} << -1 << "";
    QTest::newRow("a split cut off")
        << QStringList{"r.zip.1", "r.zip.splitting"} << int(FailureKind::Unfinished) << "r.zip";
    QTest::newRow("a part that is the target")
        << QStringList{"r.zip.1", "r.zip", "link r.zip.2 r.zip"} << int(FailureKind::SameFile)
        << "r.zip.2";
}

void TestJobs::joinRefusals()
{
    QFETCH(QStringList, files);
    QFETCH(int, kind);
    QFETCH(QString, file);
    for (const QString& f : files) {
        const QStringList words = f.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("link"))
            QVERIFY(TestFiles::linkFile(path(words.at(2)), path(words.at(1))));
        else
            writeFile(path(f), "part");
    }
    const auto plan = JoinJob::prepare(path(QStringLiteral("r.zip")));
    if (kind < 0) {
        QVERIFY(plan);
        QCOMPARE(plan->parts.size(), 1 + files.count(QStringLiteral("r.zip.2")) +
                                         files.count(QStringLiteral("r.zip.3")));
        return;
    }
    QVERIFY(!plan);
    QCOMPARE(int(plan.error().kind), kind);
    QCOMPARE(plan.error().file, path(file));
    if (plan.error().is(FailureKind::PartMissing))
        QCOMPARE(plan.error().other, path(QStringLiteral("r.zip.4")));
    if (plan.error().is(FailureKind::SameFile))
        QCOMPARE(plan.error().other, path(QStringLiteral("r.zip")));
}

void TestJobs::splitRefusals_data()
{
    QTest::addColumn<QByteArray>("content"); // "<folder>": a folder at the name
    QTest::addColumn<bool>("byCount");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // -1: the plan's part size
    QTest::addColumn<qint64>("partSize");
    QTest::newRow("by size") << QByteArray(3000, 'x') << false << "1" << -1 << qint64(1024);
    QTest::newRow("a dotfile") << QByteArray("<dot>") << false << "1" << -1 << qint64(1024);
    QTest::newRow("by count, the ceiling")
        << QByteArray(1000000, 'x') << true << "3" << -1 << qint64(333334);
    QTest::newRow("an empty file")
        << QByteArray() << false << "1" << int(FailureKind::Empty) << qint64(0);
    QTest::newRow("a folder") << QByteArray("<folder>") << false << "1"
                              << int(FailureKind::NotOrdinary) << qint64(0);
    QTest::newRow("size 0") << QByteArray(10, 'x') << false << "0" << int(FailureKind::InvalidValue)
                            << qint64(0);
}

void TestJobs::splitRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, byCount);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(qint64, partSize);
    const bool dotfile = content == "<dot>";
    const QString source = path(dotfile ? QStringLiteral(".s.bin") : QStringLiteral("s.bin"));
    if (content == "<folder>")
        QVERIFY(QDir().mkdir(source));
    else
        writeFile(source, dotfile ? QByteArray(3000, 'x') : content);
    const auto plan = SplitJob::prepare(
        source, byCount ? SplitRules::SplitBy::Count : SplitRules::SplitBy::Size, text);
    if (kind < 0) {
        QVERIFY(plan);
        QCOMPARE(plan->partSize(), partSize);
        return;
    }
    QVERIFY(!plan);
    QCOMPARE(int(plan.error().kind), kind);
}

void TestJobs::unknownParts_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("known"); // the earlier split's script or checksum file
    QTest::addColumn<int>("unknown");
    QTest::addColumn<QString>("first");
    QTest::newRow("rotated logs") << QStringList{"app.log.1", "app.log.2", "app.log.7"} << "" << 3
                                  << "app.log.1";
    QTest::newRow("an earlier split's parts")
        << QStringList{"app.log.1", "app.log.2"}
        << "app.log.bat:IF NOT EXIST \"app.log.1\" GOTO JoinFailed\r\n"
           "COPY /B \"app.log.1\"+\"app.log.2\" \"app.log\"\r\n"
        << 0 << "";
    QTest::newRow("one beyond the script's parts")
        << QStringList{"app.log.1", "app.log.2", "app.log.3"}
        << "app.log.bat:COPY /B \"app.log.1\"+\"app.log.2\" \"app.log\"\r\n"
        << 1 << "app.log.3";
    QTest::newRow("named by the checksum file")
        << QStringList{"app.log.1", "app.log.2"}
        << QString("app.log.sha256:%1  app.log.1\n%1  app.log.2\n").arg(QString(64, u'0')) << 0
        << "";
}

void TestJobs::unknownParts()
{
    QFETCH(QStringList, files);
    QFETCH(QString, known);
    QFETCH(int, unknown);
    QFETCH(QString, first);
    writeFile(path(QStringLiteral("app.log")), "the log of today");
    for (const QString& f : files)
        writeFile(path(f), "an older log");
    if (!known.isEmpty())
        writeFile(path(known.section(QLatin1Char(':'), 0, 0)),
                  known.section(QLatin1Char(':'), 1).toLatin1());
    const auto plan =
        SplitJob::prepare(path(QStringLiteral("app.log")), SplitRules::SplitBy::Size, "1");
    QVERIFY(plan);
    QCOMPARE(plan->unknownParts(), unknown);
    QCOMPARE(plan->firstUnknown(), first.isEmpty() ? QString() : path(first));

    // A source that is a link to one of its own parts would be removed as a stale part.
    QVERIFY(QFile::remove(path(QStringLiteral("app.log"))));
    QVERIFY(
        TestFiles::linkFile(path(QStringLiteral("app.log.2")), path(QStringLiteral("app.log"))));
    const auto linked =
        SplitJob::prepare(path(QStringLiteral("app.log")), SplitRules::SplitBy::Size, "1");
    QVERIFY(!linked);
    QCOMPARE(linked.error().kind, FailureKind::SameFile);
    QCOMPARE(linked.error().file, path(QStringLiteral("app.log.2")));
}

// The folder checked is the folder a run works in, even when another takes its path
// meanwhile: a join would take the parts there unchecked, a split would read another source.
void TestJobs::runsWhereThePlanLooked_data()
{
    QTest::addColumn<bool>("join");
    QTest::addColumn<QStringList>("checked"); // name:content, in the folder of the plan
    QTest::addColumn<QStringList>("other");   // in the folder then put at its path
    QTest::addColumn<QString>("made");        // the run's file, and its content
    QTest::newRow("join") << true
                          << QStringList{"r.zip.1:checked ", "r.zip.2:part"}
                          // A part 1 that the plan would refuse for its size.
                          << QStringList{"r.zip.1:unchecked and longer", "r.zip.2:part"}
                          << "r.zip:checked part";
    QTest::newRow("split") << false << QStringList{"app.log:checked"}
                           << QStringList{"app.log:another file"} << "app.log.1:checked";
}

void TestJobs::runsWhereThePlanLooked()
{
    QFETCH(bool, join);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, other);
    QFETCH(QString, made);
    QDir dir(m_dir->path());
    const auto fill = [&](const QStringList& files) {
        QVERIFY(dir.mkdir(QStringLiteral("in")));
        for (const QString& f : files)
            writeFile(path(QStringLiteral("in/") + f.section(QLatin1Char(':'), 0, 0)),
                      f.section(QLatin1Char(':'), 1).toLatin1());
    };
    fill(checked);
    const QString target = path(join ? QStringLiteral("in/r.zip") : QStringLiteral("in/app.log"));
    std::optional<JoinJob::Plan> joinPlan;
    std::optional<Outcome<SplitJob::Plan>> splitPlan;
    if (join) {
        const auto plan = JoinJob::prepare(target);
        QVERIFY(plan);
        joinPlan = *plan;
    } else {
        splitPlan.emplace(SplitJob::prepare(target, SplitRules::SplitBy::Size, "1"));
        QVERIFY(*splitPlan);
    }
    const auto run = [&] {
        RunObserver observer;
        return runEnd(join ? JoinJob::run(*joinPlan, observer)
                           : SplitJob::run(**splitPlan, observer));
    };
    const QString madeName = made.section(QLatin1Char(':'), 0, 0);
    const QByteArray madeContent = made.section(QLatin1Char(':'), 1).toLatin1();
    const bool moved = dir.rename(QStringLiteral("in"), QStringLiteral("moved"));
#ifdef Q_OS_WIN
    // Windows keeps a held folder where it is; Wine lets it go, and finds files by its path.
    if (moved)
        QSKIP("the held folder could be renamed, and files are found by its path here");
    QCOMPARE(run(), RunEnd::Finished);
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("in/") + madeName)), madeContent);
#else
    QVERIFY(moved);
    fill(other);
    QCOMPARE(run(), RunEnd::Finished);
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("moved/") + madeName)), madeContent);
    QStringList untouched;
    for (const QString& f : other)
        untouched.append(f.section(QLatin1Char(':'), 0, 0));
    untouched.sort();
    QCOMPARE(QDir(path(QStringLiteral("in"))).entryList(QDir::Files | QDir::Hidden), untouched);
    for (const QString& f : other)
        QCOMPARE(
            TestFiles::readFile(path(QStringLiteral("in/") + f.section(QLatin1Char(':'), 0, 0))),
            f.section(QLatin1Char(':'), 1).toLatin1());
#endif
}

// The plan removes nothing: leftovers go when the run makes its new file, from the plan's
// listing, so a folder of thousands of parts is listed once.
void TestJobs::joinSweepsAsItRuns()
{
    removedLeftovers.clear();
    Files::setLeftoverNotice([](const QString& p) { removedLeftovers.append(p); });
    const auto noNotice = qScopeGuard([] { Files::setLeftoverNotice(nullptr); });
    writeFile(path(QStringLiteral("r.zip.1")), "one");
    writeFile(path(QStringLiteral("r.zip.2")), "two");
    TestFiles::writeLeftover(path(QStringLiteral(".~bvkBefore")));
    const auto plan = JoinJob::prepare(path(QStringLiteral("r.zip")));
    QVERIFY(plan);
    QVERIFY(QFileInfo::exists(path(QStringLiteral(".~bvkBefore"))));
    // Left by another run killed after the listing.
    TestFiles::writeLeftover(path(QStringLiteral(".~bvkLater1")));
    RunObserver observer;
    QCOMPARE(runEnd(JoinJob::run(*plan, observer)), RunEnd::Finished);
    QCOMPARE(TestFiles::readFile(path(QStringLiteral("r.zip"))), QByteArray("onetwo"));
    QCOMPARE(removedLeftovers, QStringList{path(QStringLiteral(".~bvkBefore"))});
    QVERIFY(QFileInfo::exists(path(QStringLiteral(".~bvkLater1"))));
}

void TestJobs::joinRefusesAPartChangedSinceThePlan_data()
{
    QTest::addColumn<QByteArray>("part2"); // written over part 2 after the plan
    QTest::addColumn<bool>("checksums");
    QTest::newRow("cut short") << QByteArray("tw") << false;
    QTest::newRow("grown") << QByteArray("two and more") << false;
    QTest::newRow("cut short, with checksums") << QByteArray("tw") << true;
}

// The plan checked each part's size; one that changed while the user was asked about the
// target is not joined as it is now.
void TestJobs::joinRefusesAPartChangedSinceThePlan()
{
    QFETCH(QByteArray, part2);
    QFETCH(bool, checksums);
    const QString target = path(QStringLiteral("r.zip"));
    writeFile(partFileName(target, 1), "one");
    writeFile(partFileName(target, 2), "two");
    writeFile(partFileName(target, 3), "3");
    if (checksums)
        QVERIFY(Checksums::write(target, {Sha256::of("one"), Sha256::of("two"), Sha256::of("3")}));
    const auto plan = JoinJob::prepare(target);
    QVERIFY(plan);
    writeFile(partFileName(target, 2), part2);
    RunObserver observer;
    const RunResult r = JoinJob::run(*plan, observer);
    QCOMPARE(runEnd(r), RunEnd::ReadError);
    QCOMPARE(r.failure->kind, FailureKind::DamagedSize);
    QCOMPARE(r.failure->file, partFileName(target, 2));
    QVERIFY(!QFileInfo::exists(target));
}

// The plan's listing serves the run: parts of an earlier split found then go, and the
// leftovers found then go once the run writes its script. What appears after the listing is
// another program's, and stays.
void TestJobs::splitListsTheFolderOnce()
{
    removedLeftovers.clear();
    Files::setLeftoverNotice([](const QString& p) { removedLeftovers.append(p); });
    const auto noNotice = qScopeGuard([] { Files::setLeftoverNotice(nullptr); });
    writeFile(path(QStringLiteral("app.log")), "today");
    for (int k = 1; k <= 9; ++k)
        writeFile(partFileName(path(QStringLiteral("app.log")), k), "old");
    TestFiles::writeLeftover(path(QStringLiteral(".~bvkBefore")));
    const auto plan =
        SplitJob::prepare(path(QStringLiteral("app.log")), SplitRules::SplitBy::Bytes, "2");
    QVERIFY(plan);
    QCOMPARE(plan->parts(), 3);
    QVERIFY(QFileInfo::exists(path(QStringLiteral(".~bvkBefore"))));
    QVERIFY(QFile::remove(path(QStringLiteral("app.log.8"))));
    writeFile(path(QStringLiteral("app.log.12")), "another program's");
    TestFiles::writeLeftover(path(QStringLiteral(".~bvkLater1")));
    RunObserver observer;
    QCOMPARE(runEnd(SplitJob::run(*plan, observer)), RunEnd::Finished);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".~bvkLater1", "app.log", "app.log.1", "app.log.12", "app.log.2",
                          "app.log.3", "app.log.bat"}));
    QCOMPARE(removedLeftovers, QStringList{path(QStringLiteral(".~bvkBefore"))});
}

QTEST_GUILESS_MAIN(TestJobs)
#include "test_jobs.moc"
