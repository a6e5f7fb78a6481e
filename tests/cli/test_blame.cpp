// Which part a join refuses and which parts verify calls damaged, missing or beyond the list:
// the same part, in the program's core and on its command line, for every damaged set.
#include "BuiltProgram.h"
#include "TestFiles.h"
#include "platform/FailureText.h"
#include "split/JoinJob.h"
#include "split/PartNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace
{
// Parts of a split with --size 1.
constexpr int P = 1024;

using BuiltProgram::Ran;

Ran run(const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    return BuiltProgram::run(p, args);
}

struct Joined : JoinEngine::Observer {
    void yield() override {}
    void partJoined(int, int, qint64) override {}
    bool deleteMode() override { return false; }
    bool cancelled() override { return false; }
};
} // namespace

class TestBlame : public QObject
{
    Q_OBJECT
private slots:
    void damagedSets_data();
    void damagedSets();
};

void TestBlame::damagedSets_data()
{
    QTest::addColumn<int>("parts");            // of the split, the last one of 572 bytes
    QTest::addColumn<QList<int>>("lengths");   // of f.1, f.2, ... then; -1: not there
    QTest::addColumn<QString>("list");         // f.sha256: "kept", "none", or "line 4" added
    QTest::addColumn<bool>("script");          // f.bat kept
    QTest::addColumn<QString>("refusal");      // the join's, before it writes; "": none
    QTest::addColumn<QString>("runFailure");   // the join's while it copies; "": it joins
    QTest::addColumn<QStringList>("verified"); // verify's lines; empty: no list to verify with
    const QString ok = QStringLiteral("ok");
    const QString size = QStringLiteral("damaged (size)");
    const QString sum = QStringLiteral("damaged (checksum)");
    const QString missing = QStringLiteral("missing");
    const QString beyond = QStringLiteral("not in the checksum file");
    const auto states = [](const QStringList& each) {
        QStringList lines;
        for (qsizetype k = 0; k < each.size(); ++k) {
            const QStringList named = each.at(k).split(QLatin1Char('='));
            lines << (named.size() == 2 ? QStringLiteral("f.%1: %2").arg(named.at(0), named.at(1))
                                        : QStringLiteral("f.%1: %2").arg(k + 1).arg(each.at(k)));
        }
        return lines;
    };
    const QList<int> cutTwo{400, 400, P, 572};

    QTest::newRow("whole") << 4 << QList<int>{P, P, P, 572} << "kept" << true << ""
                           << "" << states({ok, ok, ok, ok});
    // Half of the parts below the last cut alike outnumber none: the last must be no longer.
    QTest::newRow("two of four cut alike")
        << 4 << cutTwo << "kept" << true << "f.1 is damaged (size)"
        << "" << states({size, size, ok, ok});
    QTest::newRow("two of four cut alike, no script")
        << 4 << cutTwo << "kept" << false << "f.1 is damaged (size)"
        << "" << states({size, size, ok, ok});
    QTest::newRow("two of four cut alike, script only")
        << 4 << cutTwo << "none" << true << "f.1 is damaged (size)"
        << "" << QStringList();
    // Without either, nothing tells what the parts should be: they are joined as they are.
    QTest::newRow("two of four cut alike, neither") << 4 << cutTwo << "none" << false << ""
                                                    << "" << QStringList();
    QTest::newRow("two of five cut unlike")
        << 5 << QList<int>{400, 300, P, P, 572} << "kept" << false << "f.1 is damaged (size)"
        << "" << states({size, size, ok, ok, ok});
    // Only the script tells a part size that most parts lack.
    QTest::newRow("three of four cut alike")
        << 4 << QList<int>{400, 400, 400, 572} << "kept" << true << "f.1 is damaged (size)"
        << "" << states({size, size, size, ok});
    QTest::newRow("two emptied") << 4 << QList<int>{0, 0, P, 572} << "none" << true
                                 << "f.1 is damaged (size)"
                                 << "" << QStringList();
    QTest::newRow("two emptied, neither") << 4 << QList<int>{0, 0, P, 572} << "none" << false << ""
                                          << "" << QStringList();
    QTest::newRow("one longer") << 4 << QList<int>{P, P + 100, P, 572} << "kept" << false
                                << "f.2 is damaged (size)"
                                << "" << states({ok, size, ok, ok});
    QTest::newRow("the last longer than the others")
        << 4 << QList<int>{P, P, P, P + 1} << "kept" << false << "f.4 is damaged (size)"
        << "" << states({ok, ok, ok, size});
    QTest::newRow("the last cut short") << 4 << QList<int>{P, P, P, 100} << "kept" << true << ""
                                        << "f.4 is damaged (checksum)" << states({ok, ok, ok, sum});
    // The list or the script names a part that is not there: that part is blamed, not the
    // last one there, which is shorter as a last part is.
    QTest::newRow("a line for a part that never was")
        << 3 << QList<int>{P, P, 572} << "line 4" << true << "f.4 is missing (f.sha256 lists it)"
        << "" << states({ok, ok, ok, missing});
    QTest::newRow("a line for a part that never was, no script")
        << 3 << QList<int>{P, P, 572} << "line 4" << false << "f.4 is missing (f.sha256 lists it)"
        << "" << states({ok, ok, ok, missing});
    QTest::newRow("the last lost")
        << 3 << QList<int>{P, P, -1} << "kept" << false << "f.3 is missing (f.sha256 lists it)"
        << "" << states({ok, ok, missing});
    QTest::newRow("the last lost, script only")
        << 3 << QList<int>{P, P, -1} << "none" << true << "f.3 is missing (f.bat lists it)"
        << "" << QStringList();
    // A part above a gap above the split's last.
    const QList<int> stray{P, P, 572, -1, 10};
    QTest::newRow("a stray part above a gap")
        << 3 << stray << "kept" << true << "f.5 is not listed in f.sha256"
        << "" << states({ok, ok, ok, "5=" + beyond});
    QTest::newRow("a stray part above a gap, script only")
        << 3 << stray << "none" << true << "f.5 is not one of the 3 parts of this split"
        << "" << QStringList();
    QTest::newRow("a stray part above a gap, neither")
        << 3 << stray << "none" << false << "f.4 is missing (parts up to f.5 are here)"
        << "" << QStringList();
    QTest::newRow("a part beyond the list")
        << 3 << QList<int>{P, P, 572, 10} << "kept" << true << "f.4 is not listed in f.sha256"
        << "" << states({ok, ok, ok, beyond});
    // A lost part weighs more than a short one: the set is not the split's at all.
    QTest::newRow("a short part and a lost one")
        << 3 << QList<int>{10, P, -1} << "kept" << true << "f.3 is missing (f.sha256 lists it)"
        << "" << states({size, ok, missing});
}

void TestBlame::damagedSets()
{
    QFETCH(int, parts);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, list);
    QFETCH(bool, script);
    QFETCH(QString, refusal);
    QFETCH(QString, runFailure);
    QFETCH(QStringList, verified);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QString target = folder.filePath(QStringLiteral("f"));
    const QByteArray source = TestFiles::randomBytes(qsizetype(parts - 1) * P + 572, 5);
    TestFiles::writeFile(target, source);
    QCOMPARE(run({"split", "f", "--size", "1"}, dir.path()).status, 0);
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::exists(partFileName(target, parts)));
    QVERIFY(!QFile::exists(partFileName(target, parts + 1)));

    for (qsizetype k = 1; k <= qMax<qsizetype>(parts, lengths.size()); ++k) {
        const QString part = partFileName(target, int(k));
        const int wanted = k <= lengths.size() ? lengths.at(k - 1) : -1;
        if (wanted < 0)
            QFile::remove(part);
        else if (!QFile::exists(part))
            TestFiles::writeFile(part, TestFiles::randomBytes(wanted, quint32(k)));
        else
            QVERIFY(QFile::resize(part, wanted));
        QCOMPARE(QFileInfo::exists(part), wanted >= 0);
    }
    if (list == QLatin1String("none")) {
        QVERIFY(QFile::remove(checksumFileName(target)));
    } else if (list.startsWith(QLatin1String("line "))) {
        QFile file(checksumFileName(target));
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(64, 'a') + "  f." + list.mid(5).toLatin1() + '\n');
    }
    if (!script)
        QVERIFY(QFile::remove(joinScriptName(target)));
    // What a join that goes ahead gives: the parts as they are, up to the first gap.
    QByteArray joinedParts;
    for (int k = 1; QFile::exists(partFileName(target, k)); ++k)
        joinedParts += TestFiles::readFile(partFileName(target, k));
    if (lengths == QList<int>{P, P, P, 572})
        QCOMPARE(joinedParts, source);
    const QString prefix = dir.path() + QLatin1Char('/');
    const auto relative = [&](QString text) { return text.replace(prefix, QString()); };

    // The core, which the window uses too.
    const auto states = JoinJob::verify(target);
    if (verified.isEmpty()) {
        QVERIFY(!states);
        QCOMPARE(states.error().kind, FailureKind::Missing);
    } else {
        QVERIFY(states);
        QStringList lines;
        for (const JoinJob::PartState& p : *states)
            lines << relative(p.part) + QStringLiteral(": ") + JoinJob::stateText(p.state);
        QCOMPARE(lines, verified);
    }
    const auto plan = JoinJob::prepare(target);
    if (!refusal.isEmpty()) {
        QVERIFY(!plan);
        QCOMPARE(relative(failureText(plan.error(), Wording::CommandLine)), refusal);
    } else {
        QVERIFY(plan);
        Joined observer;
        const RunResult r = JoinJob::run(*plan, observer);
        if (runFailure.isEmpty()) {
            QVERIFY(r.finished());
            QCOMPARE(TestFiles::readFile(target), joinedParts);
            QVERIFY(QFile::remove(target));
        } else {
            QVERIFY(!r.finished());
            QVERIFY(r.failure);
            QCOMPARE(relative(failureText(*r.failure, Wording::CommandLine)), runFailure);
        }
    }
    QVERIFY(!QFile::exists(target));

    // The command line, in the parts' own folder.
    const Ran checked = run({"verify", "f"}, dir.path());
    if (verified.isEmpty()) {
        QCOMPARE(checked.status, 1);
        QCOMPARE(checked.err, QByteArray("bravik2000: f.sha256: no such file, so nothing to "
                                         "check the parts against\n"));
    } else {
        const bool allOk = std::all_of(verified.cbegin(), verified.cend(), [](const QString& l) {
            return l.endsWith(QLatin1String(": ok"));
        });
        QCOMPARE(checked.status, allOk ? 0 : 1);
        QCOMPARE(QString::fromLocal8Bit(checked.out), verified.join(QLatin1Char('\n')) + '\n');
    }
    const Ran joined = run({"join", "f"}, dir.path());
    const QString failure = refusal.isEmpty() ? runFailure : refusal;
    if (failure.isEmpty()) {
        QCOMPARE(joined.status, 0);
        QCOMPARE(TestFiles::readFile(target), joinedParts);
    } else {
        QCOMPARE(joined.status, 1);
        if (!refusal.isEmpty())
            QCOMPARE(QString::fromLocal8Bit(joined.err), "bravik2000: " + refusal + '\n');
        else
            QVERIFY2(QString::fromLocal8Bit(joined.err).contains(failure), joined.err.constData());
        QVERIFY(!QFile::exists(target));
    }
}

QTEST_GUILESS_MAIN(TestBlame)
#include "test_blame.moc"
