// Files that change while a run goes on, and files that are not what their names promise.
// A traced call of the program waits a while (strace's delay_enter) and the test changes the
// files meanwhile: whatever the run then reports, it must not lose, mix or wrongly delete data.
#include "BuiltProgram.h"
#include "SystemTrace.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using TestFiles::randomBytes;
using TestFiles::readFile;
using TestFiles::writeFile;

class TestMidRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void changedMidRun_data();
    void changedMidRun();
    void secondSplitRefused();
    void staleParts_data();
    void staleParts();
    void hostileChecksumFile_data();
    void hostileChecksumFile();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Runs the program in the folder and returns its exit code (-1: it did not end).
    int run(const QStringList& args, QString* said = nullptr, int timeoutMs = 60000);
    // Starts the program under strace, the nth call of syscall held back for delayUs.
    // Waits until the held-back call has begun, as strace's trace of it says.
    [[nodiscard]] bool waitUntilHeld(const QString& syscall, int nth);
    // Only the calls on file count where it is given: as the call names it (a bare name for an
    // open in the run's folder), or the whole path for a call on an open file.
    void startDelayed(QProcess& p, const QStringList& args, const QString& syscall, int nth,
                      int delayUs, const QString& file = QString());
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_traces; // beside the run's folder, where the run does not see it
    QString m_strace;
};

void TestMidRun::initTestCase()
{
    // The runs changed midway are traced with strace, and skip where it is missing (Windows);
    // the others run everywhere.
}

void TestMidRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

int TestMidRun::run(const QStringList& args, QString* said, int timeoutMs)
{
    QProcess p;
    p.setWorkingDirectory(m_dir->path());
    p.start(BuiltProgram::commandLine(), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (said)
        *said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestMidRun::startDelayed(QProcess& p, const QStringList& args, const QString& syscall, int nth,
                              int delayUs, const QString& file)
{
    p.setWorkingDirectory(m_dir->path());
    p.setProcessEnvironment(SystemTrace::environment());
    // The trace of an earlier run would say this one is held already.
    QFile::remove(m_traces.filePath(QStringLiteral("held")));
    QStringList trace{QStringLiteral("-f"), QStringLiteral("-o"),
                      m_traces.filePath(QStringLiteral("held"))};
    if (!file.isEmpty())
        trace << QStringLiteral("-P") << file;
    p.start(QStringLiteral("strace"),
            trace +
                QStringList{QStringLiteral("-e"), QStringLiteral("trace=") + syscall,
                            QStringLiteral("-e"),
                            QStringLiteral("inject=%1:delay_enter=%2:when=%3")
                                .arg(syscall)
                                .arg(delayUs)
                                .arg(nth),
                            BuiltProgram::commandLine()} +
                args);
}

bool TestMidRun::waitUntilHeld(const QString& syscall, int nth)
{
    // strace writes a call's name and arguments as it enters it, before the delay; the line
    // ends only once the call returns.
    const QByteArray entered = syscall.toLatin1() + '(';
    QFile trace(m_traces.filePath(QStringLiteral("held")));
    for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(5)) {
        if (!trace.isOpen() && !trace.open(QIODevice::ReadOnly))
            continue;
        trace.seek(0);
        if (trace.readAll().count(entered) >= nth)
            return true;
    }
    return false;
}

namespace
{
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Whether every part in the folder matches its line of the checksum file.
bool partsMatchTheirList(const QDir& dir, const QString& target, QString* why)
{
    const QList<QByteArray> lines =
        readFile(dir.filePath(target + QStringLiteral(".sha256"))).split('\n');
    int listed = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QString name = QString::fromUtf8(line.mid(66));
        if (sha256Hex(readFile(dir.filePath(name))) != line.left(64)) {
            *why = name + QStringLiteral(" differs from its checksum");
            return false;
        }
        ++listed;
    }
    if (listed == 0)
        *why = QStringLiteral("no checksum lines");
    return listed > 0;
}
} // namespace

void TestMidRun::changedMidRun_data()
{
    // The run, the call held back and its number, and what happens to the files meanwhile.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("syscall");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("file"); // only its calls count; any file's where empty
    QTest::addColumn<QString>("change");
    // Part 1 is damaged (same length) and put right once it was read, while part 3 is opened
    // (tiny parts are read ahead, and reach the target in one write) or its own bytes are
    // written: the part that was copied is not the one a second look would see.
    QTest::newRow("join: part 1 repaired after its copy") << "join"
                                                          << "openat" << 1 << "f.3"
                                                          << "repair part 1";
    QTest::newRow("join: part 1 repaired, large parts") << "join large"
                                                        << "write" << 2 << ""
                                                        << "repair part 1";
    // Part 2 is damaged after it was read whole: the copy is good, and so is the check.
    QTest::newRow("join: part 2 damaged after its copy") << "join"
                                                         << "openat" << 1 << "f.4"
                                                         << "damage part 2";
    // The source changes under the split after part 5 is written.
    QTest::newRow("split: source rewritten") << "split"
                                             << "write" << 6 << ""
                                             << "rewrite source";
    // The large source changes while the split reads its third block: the parts are written
    // on threads of their own, so only the reads say how far the split has come.
    QTest::newRow("split: source rewritten, large parts") << "split large"
                                                          << "read" << 3 << "f"
                                                          << "rewrite source";
    QTest::newRow("split: source cut short") << "split large"
                                             << "read" << 3 << "f"
                                             << "cut source";
}

void TestMidRun::changedMidRun()
{
    QFETCH(QString, run);
    QFETCH(QString, syscall);
    QFETCH(int, nth);
    QFETCH(QString, file);
    QFETCH(QString, change);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime probes memory through writes of its own to a pipe, so the nth
    // write is no longer the program's nth; the calls on one file still are.
    if (file.isEmpty())
        QSKIP("a sanitized program makes writes of its own: the held-back write is not the one "
              "meant");
#endif
    if (const QString why = SystemTrace::unusable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const bool large = run.endsWith(QStringLiteral("large"));
    const bool join = run.startsWith(QStringLiteral("join"));
    // Parts of 1 KB, or of 2 MB over several blocks of the program's reads.
    const qint64 partKb = large ? 2048 : 1;
    const QByteArray original = randomBytes(large ? 9 << 20 : 12 * 1024, 7);
    const QDir dir(m_dir->path());
    writeFile(path("f"), original);
    QVERIFY(this->run({"split", "f", "--size", QString::number(partKb)}) == 0);
    const int parts = int((original.size() + partKb * 1024 - 1) / (partKb * 1024));
    QVERIFY(QFile::exists(path(QStringLiteral("f.%1").arg(parts))));
    const QByteArray part1 = readFile(path("f.1"));
    const QByteArray part2 = readFile(path("f.2"));
    QByteArray source = original;
    QStringList args;
    if (join) {
        QVERIFY(QFile::remove(path("f")));
        if (change == "repair part 1") {
            QByteArray damaged = part1;
            memset(damaged.data(), 0, size_t(qMin<qsizetype>(damaged.size(), 4096)));
            writeFile(path("f.1"), damaged);
        }
        args = {"join", "f", "--delete-parts"};
    } else {
        args = {"split", "f", "--size", QString::number(partKb)};
    }

    QProcess traced;
    startDelayed(traced, args, syscall, nth, 1500000, file);
    QVERIFY(traced.waitForStarted());
    QVERIFY2(waitUntilHeld(syscall, nth), "the run never reached the held-back call");
    if (change == "repair part 1") {
        writeFile(path("f.1"), part1);
    } else if (change == "damage part 2") {
        QByteArray damaged = part2;
        damaged[0] = char(~damaged[0]);
        writeFile(path("f.2"), damaged);
    } else if (change == "rewrite source") {
        source = randomBytes(original.size(), 8);
        QFile f(path("f"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(source), source.size());
    } else if (change == "cut source") {
        QVERIFY(QFile::resize(path("f"), original.size() / 3));
    }
    QVERIFY(traced.state() == QProcess::NotRunning || traced.waitForFinished(120000));
    const int code = traced.exitStatus() == QProcess::NormalExit ? traced.exitCode() : -1;
    const QString said = QString::fromLocal8Bit(traced.readAllStandardError());
    qInfo("exit %d: %s", code, qPrintable(said));

    if (join) {
        if (code == 0) {
            // A join that says it is done made the file the parts were cut from.
            QCOMPARE(readFile(path("f")), original);
        } else {
            // A refused join deletes nothing and leaves no target.
            QVERIFY2(!QFile::exists(path("f")), qPrintable(said));
            for (int k = 1; k <= parts; ++k)
                QVERIFY(QFile::exists(path(QStringLiteral("f.%1").arg(k))));
        }
        if (change == "repair part 1") {
            // The copy took the damaged bytes: the join cannot have succeeded.
            QVERIFY2(code != 0, qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("f.1 is damaged (checksum)")), qPrintable(said));
        }
        if (change == "damage part 2")
            QVERIFY2(code == 0, qPrintable(said));
        return;
    }
    // A split that says it is done left parts that pass their own checksums and join up.
    if (code == 0) {
        QString why;
        QVERIFY2(partsMatchTheirList(dir, QStringLiteral("f"), &why), qPrintable(why));
        QVERIFY(QFile::remove(path("f")));
        QString joined;
        QCOMPARE(this->run({"join", "f"}, &joined), 0);
    } else {
        // A failed split leaves its mark, so that no join takes its parts for whole.
        QVERIFY2(QFile::exists(path("f.splitting")), qPrintable(said));
    }
    if (change == "cut source")
        QVERIFY2(code != 0 && said.contains(QStringLiteral("ended early")), qPrintable(said));
}

void TestMidRun::secondSplitRefused()
{
    if (const QString why = SystemTrace::unusable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray original = randomBytes(40 * 1024, 9);
    writeFile(path("f"), original);
    // The first split is held back at the write of its third part, its mark in place; a second
    // one meets it. (A sanitized program makes writes of its own: only that file's count.)
    QProcess first;
    startDelayed(first, {"split", "f", "--size", "1"}, QStringLiteral("write"), 1, 1500000,
                 path("f.3"));
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitUntilHeld(QStringLiteral("write"), 1), "the split never wrote its third part");
    QString said;
    // Told to replace the parts it finds, it must still not write among the first one's.
    const int second = run({"split", "f", "--size", "2", "--overwrite"}, &said);
    QVERIFY(first.state() == QProcess::NotRunning || first.waitForFinished(60000));
    QCOMPARE(second, 1);
    QCOMPARE(said, QStringLiteral("bravik2000: f: write error: f: another split of it is under "
                                  "way; wait until it ends"));
    QCOMPARE(first.exitCode(), 0);
    // The first split's parts alone, and whole.
    QString why;
    QVERIFY2(partsMatchTheirList(QDir(m_dir->path()), QStringLiteral("f"), &why), qPrintable(why));
    QVERIFY(QFile::exists(path("f.40")) && !QFile::exists(path("f.41")));
    QVERIFY(!QFile::exists(path("f.splitting")));
    QVERIFY(QFile::remove(path("f")));
    QCOMPARE(run({"join", "f"}), 0);
    QCOMPARE(readFile(path("f")), original);
}

void TestMidRun::staleParts_data()
{
    // Parts of an earlier split that a new one of 3 parts leaves behind.
    QTest::addColumn<QList<int>>("earlier");
    QTest::newRow("right above") << QList<int>{4, 5};
    QTest::newRow("above a gap") << QList<int>{5};
    QTest::newRow("far above a gap") << QList<int>{4, 9, 300};
}

void TestMidRun::staleParts()
{
    QFETCH(QList<int>, earlier);
    const QByteArray original = randomBytes(3 * 1024, 4);
    writeFile(path("f"), original);
    for (const int k : earlier)
        writeFile(path(QStringLiteral("f.%1").arg(k)), "stale");
    QCOMPARE(run({"split", "f", "--size", "1", "--overwrite"}), 0);
    for (const int k : earlier)
        QVERIFY2(!QFile::exists(path(QStringLiteral("f.%1").arg(k))),
                 qPrintable(QString::number(k)));
    QVERIFY(QFile::remove(path("f")));
    // The program's own join takes the split it just made.
    QString said;
    QCOMPARE(run({"join", "f"}, &said), 0);
    QCOMPARE(readFile(path("f")), original);
}

void TestMidRun::hostileChecksumFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("words");
    for (const QString& command : {QStringLiteral("verify"), QStringLiteral("join")}) {
        QTest::addRow("a pipe, %s", qPrintable(command))
            << "fifo" << command << ": not an ordinary file";
        QTest::addRow("a folder, %s", qPrintable(command))
            << "folder" << command << ": a folder, not a file";
        QTest::addRow("3 GB sparse, %s", qPrintable(command))
            << "sparse" << command << ": too large for a checksum file of parts";
    }
}

void TestMidRun::hostileChecksumFile()
{
    QFETCH(QString, what);
    QFETCH(QString, command);
    QFETCH(QString, words);
    const QByteArray original = randomBytes(3 * 1024, 5);
    writeFile(path("f"), original);
    QCOMPARE(run({"split", "f", "--size", "1"}), 0);
    QVERIFY(QFile::remove(path("f")) && QFile::remove(path("f.sha256")));
    if (what == "fifo") {
#ifdef Q_OS_WIN
        QSKIP("Windows has no named pipes in folders");
#else
        QCOMPARE(::mkfifo(QFile::encodeName(path("f.sha256")).constData(), 0600), 0);
#endif
    } else if (what == "folder")
        QVERIFY(QDir().mkdir(path("f.sha256")));
    else {
        QFile sparse(path("f.sha256"));
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(3) << 30));
    }
    // Refused at once, without waiting for a writer or reading the whole file.
    QString said;
    QCOMPARE(run({command, "f"}, &said, 20000), 1);
    // Named as the user named the parts, not made absolute.
    QCOMPARE(said, QStringLiteral("bravik2000: f.sha256") + words);
    QVERIFY(!QFile::exists(path("f")));
}

QTEST_GUILESS_MAIN(TestMidRun)
#include "test_midrun.moc"
