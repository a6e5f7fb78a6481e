// Split and join killed from outside at any moment, as a power cut or SIGKILL would stop them.
// Afterwards the folder holds the old files, the new ones, or parts that neither the program's
// join nor a script takes in - never a wrong file under the final name.
#include "BuiltProgram.h"
#include "SystemTrace.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

constexpr int Kills = 20;
// The exit status a killed child is given where a kill sets one.
constexpr int Killed = 137;
constexpr char Source[] = "data.bin";

using Contents = QMap<QString, QByteArray>;

Contents contentOf(const QString& folder)
{
    Contents all;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        all.insert(name, readFile(dir.filePath(name)));
    return all;
}

void putInto(const QString& folder, const Contents& files)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(QDir(folder).filePath(it.key()), it.value());
}

#ifdef Q_OS_WIN
// One argument as the child's C runtime splits the command line: quoted, with the backslashes
// before a quote doubled.
QString quoted(const QString& argument)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        out +=
            QString(c == QLatin1Char('"') ? 2 * backslashes + 1 : backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    return out + QString(2 * backslashes, QLatin1Char('\\')) + QLatin1Char('"');
}
#endif

// The program started in a folder, its output thrown away.
class Child
{
public:
    Child(const QString& folder, const QStringList& args,
          const QString& program = BuiltProgram::commandLine(),
          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
#ifdef Q_OS_WIN
        // Started here rather than by QProcess: under Wine, Qt's watch over a child's end can
        // fire after a killed child is gone and crash the test, and this way the handle comes
        // from the start itself and a failed start says why. A killed child that shared the
        // test's console would leave Wine's console host running, holding the test's output
        // open: it gets none, and its output goes to NUL.
        QString commandLine = quoted(QDir::toNativeSeparators(program));
        for (const QString& a : args)
            commandLine += QLatin1Char(' ') + quoted(a);
        QString block;
        QStringList variables = env.toStringList();
        variables.sort(Qt::CaseInsensitive);
        for (const QString& v : variables)
            block += v + QChar(0);
        block += QChar(0);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE nul =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherited, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
        PROCESS_INFORMATION info{};
        std::wstring line = commandLine.toStdWString();
        const std::wstring where = QDir::toNativeSeparators(folder).toStdWString();
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                           DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                           const_cast<ushort*>(block.utf16()), where.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            m_handle = info.hProcess;
        } else {
            const DWORD error = GetLastError();
            qWarning("CreateProcessW failed with error %lu: %s", error,
                     qPrintable(qt_error_string(int(error))));
        }
        if (nul != INVALID_HANDLE_VALUE)
            CloseHandle(nul);
#else
        m_process.setWorkingDirectory(folder);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.start();
#endif
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
#ifdef Q_OS_WIN
        if (m_handle) {
            kill();
            CloseHandle(m_handle);
        }
#endif
    }

    bool started()
    {
#ifdef Q_OS_WIN
        return m_handle != nullptr;
#else
        return m_process.waitForStarted();
#endif
    }

    // Kills it unless it has ended; its exit status then, Killed when the kill ended it.
    int kill()
    {
#ifdef Q_OS_WIN
        if (!m_handle)
            return -1;
        TerminateProcess(m_handle, Killed); // refused once it has ended
        DWORD status = 0;
        WaitForSingleObject(m_handle, INFINITE);
        return GetExitCodeProcess(m_handle, &status) ? int(status) : -1;
#else
        m_process.kill();
        m_process.waitForFinished();
        return m_process.exitStatus() == QProcess::CrashExit ? Killed : m_process.exitCode();
#endif
    }

    // Its exit status, or -1 when it did not end by itself within the time.
    int finish(int milliseconds)
    {
#ifdef Q_OS_WIN
        DWORD status = 0;
        if (!m_handle || WaitForSingleObject(m_handle, DWORD(milliseconds)) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(m_handle, &status))
            return -1;
        return int(status);
#else
        if (!m_process.waitForFinished(milliseconds))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
#endif
    }

private:
#ifdef Q_OS_WIN
    HANDLE m_handle = nullptr;
#else
    QProcess m_process;
#endif
};

// Runs the program to its end; its exit status, -1 when it did not end by itself.
int runToEnd(const QString& folder, const QStringList& args,
             const QString& program = BuiltProgram::commandLine(),
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    Child child(folder, args, program, env);
    return child.finish(120000);
}

// The files of a split: the parts, the script and the checksum list.
Contents splitOf(const Contents& all)
{
    Contents split = all;
    split.remove(QString::fromLatin1(Source));
    return split;
}

#ifdef Q_OS_LINUX
// A kill as strace lands it: on entering the count-th call of that name in a thread, before
// the call does anything.
struct KillPoint {
    QByteArray call;
    int count = 0;
};

// The calls that change files, where a kill may leave something different behind. Not the
// writes: how the copy cuts its pieces is the system's to choose.
const QSet<QByteArray> Changing{"copy_file_range", "sendfile",  "ftruncate",       "fallocate",
                                "fsync",           "fdatasync", "sync_file_range", "linkat",
                                "renameat",        "renameat2", "rename",          "unlinkat",
                                "unlink",          "syncfs"};

QStringList traced(const QString& traceFile)
{
    QStringList calls;
    for (const QByteArray& name : Changing)
        calls.append(QLatin1Char('?') + QString::fromLatin1(name));
    return {"-f", "-y",     "-e", "signal=none", "-e", "trace=" + calls.join(QLatin1Char(',')),
            "-o", traceFile};
}

// Whether the calls put a file at the target's name.
bool renamedOnto(const QList<SystemTrace::Call>& calls, const QByteArray& name)
{
    for (const SystemTrace::Call& c : calls)
        if ((c.name.startsWith("rename") || c.name == "linkat") && c.succeeded() &&
            [&](const QByteArray& to) {
                return to == name || to.endsWith('/' + name);
            }(SystemTrace::text(c.args.value(c.name == "rename" ? 1 : 3))))
            return true;
    return false;
}

QList<SystemTrace::Call> readTrace(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? SystemTrace::parse(f.readAll())
                                       : QList<SystemTrace::Call>();
}

// Moments to kill a run at, chosen from the calls of a whole run: every call of the main
// thread near the one that gives the new file its name, and others spread over the rest of
// the run, each counted as strace counts it. Only calls of a name the thread makes on the run
// folder's files alone: how often it makes the others differs from run to run.
QList<KillPoint> killPoints(const QList<SystemTrace::Call>& calls, const QByteArray& name,
                            const QByteArray& folder, int spread)
{
    QList<KillPoint> all;
    QHash<QByteArray, int> counts;
    int placed = -1;
    const int leader = calls.isEmpty() ? 0 : calls.first().pid;
    QSet<QByteArray> elsewhere;
    for (const SystemTrace::Call& c : calls) {
        // Every call made relative to the working folder names it: that says nothing.
        QByteArray line = c.line;
        line.replace("AT_FDCWD<" + folder + '>', "AT_FDCWD");
        if (c.pid == leader && !line.contains(folder + '/') && !line.contains(folder + '>'))
            elsewhere.insert(c.name);
    }
    for (const SystemTrace::Call& c : calls) {
        if (c.pid != leader || elsewhere.contains(c.name))
            continue;
        all.append({c.name, ++counts[c.name]});
        if (placed < 0 && renamedOnto({c}, name))
            placed = int(all.size()) - 1;
    }
    if (placed < 0)
        return {};
    QList<int> chosen;
    for (int i = qMax(0, placed - 4); i <= qMin(int(all.size()) - 1, placed + 4); ++i)
        chosen.append(i);
    for (int k = 0; k < spread; ++k)
        chosen.append(int(qint64(all.size() - 1) * k / qMax(1, spread - 1)));
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    QList<KillPoint> points;
    for (int i : chosen)
        points.append(all[i]);
    return points;
}
#endif

} // namespace

class TestKills : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedSplit();
    void killedJoin_data();
    void killedJoin();

private:
    // Starts args in the run folder and kills it after the delay.
    void killAfter(const QStringList& args, std::chrono::microseconds delay);
    std::chrono::microseconds nthMoment(int i, double seconds) const;
    double timed(const Contents& before, const QStringList& args);
    QString runFolder() const { return m_dir.filePath(QStringLiteral("run")); }
#ifdef Q_OS_LINUX
    // The moments to kill args at, from one whole run over before under strace, around the
    // call that puts a file at the name anchor.
    void killPointsOf(const Contents& before, const QStringList& args, const QByteArray& anchor,
                      QList<KillPoint>* points);
    // Runs args over before and kills it as it enters the call; false when it ran to its end.
    bool killAt(const KillPoint& point, const Contents& before, const QStringList& args);
    static QString what(const KillPoint& point)
    {
        return QStringLiteral(" after a kill at %1 #%2")
            .arg(QString::fromLatin1(point.call))
            .arg(point.count);
    }
#endif

    QTemporaryDir m_dir;
    QByteArray m_old;    // the content of the earlier split
    QByteArray m_new;    // the file as it is now
    Contents m_oldSplit; // what the earlier split left, the file changed since
    Contents m_newSplit; // what a whole split of the file leaves
    double m_splitSeconds = 0;
};

void TestKills::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(BuiltProgram::commandLine()).isExecutable(),
             qPrintable(BuiltProgram::commandLine()));
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // Many parts, so that a kill lands while the split writes them; the new file is shorter,
    // so that a re-split also removes the earlier parts above its own last one.
    m_old = TestFiles::randomBytes(12 << 20, 3);
    m_new = TestFiles::randomBytes(10 << 20, 4);
    const QStringList split{"split", Source, "--size", "32"};
    putInto(runFolder(), {{Source, m_old}});
    QCOMPARE(runToEnd(runFolder(), split), 0);
    m_oldSplit = splitOf(contentOf(runFolder()));
    m_oldSplit.insert(Source, m_new);
    putInto(runFolder(), {{Source, m_new}});
    QCOMPARE(runToEnd(runFolder(), split), 0);
    m_newSplit = contentOf(runFolder());
    QVERIFY(m_newSplit.contains(QStringLiteral("data.bin.320")));
    QVERIFY(m_oldSplit.contains(QStringLiteral("data.bin.384")));
    m_splitSeconds = timed(m_oldSplit, split);
    qInfo("a re-split takes %.2f s", m_splitSeconds);
}

double TestKills::timed(const Contents& before, const QStringList& args)
{
    putInto(runFolder(), before);
    QElapsedTimer clock;
    clock.start();
    const int status = runToEnd(runFolder(), args);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (status != 0)
        qWarning("the timed run failed: %d", status);
    return seconds;
}

std::chrono::microseconds TestKills::nthMoment(int i, double seconds) const
{
    // Spread over the whole run and past its end, with some jitter so that reruns try others.
    const double share = (i + QRandomGenerator::global()->generateDouble()) / Kills * 1.3;
    return std::chrono::microseconds(qint64(share * seconds * 1e6));
}

void TestKills::killAfter(const QStringList& args, std::chrono::microseconds delay)
{
    Child child(runFolder(), args);
    QVERIFY(child.started());
    std::this_thread::sleep_for(delay);
    // Killed, or run to its end: a child that ended by itself otherwise never ran the command.
    const int status = child.kill();
    QVERIFY2(status == Killed || status == 0,
             qPrintable(QStringLiteral("the program ended by itself with status %1").arg(status)));
}

#ifdef Q_OS_LINUX
void TestKills::killPointsOf(const Contents& before, const QStringList& args,
                             const QByteArray& anchor, QList<KillPoint>* points)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    const QString traceFile = m_dir.filePath(QStringLiteral("trace.txt"));
    putInto(runFolder(), before);
    QCOMPARE(runToEnd(runFolder(),
                      traced(traceFile) + QStringList{"--", BuiltProgram::commandLine()} + args,
                      strace, SystemTrace::environment()),
             0);
    *points = killPoints(readTrace(traceFile), anchor,
                         QFileInfo(runFolder()).canonicalFilePath().toUtf8(), Kills);
    QVERIFY2(points->size() >= Kills / 2, "the whole run's calls show no such run");
}

bool TestKills::killAt(const KillPoint& point, const Contents& before, const QStringList& args)
{
    putInto(runFolder(), before);
    const QString inject = QStringLiteral("inject=%1:signal=KILL:when=%2")
                               .arg(QString::fromLatin1(point.call))
                               .arg(point.count);
    // strace ends the way its child did: killed.
    return runToEnd(runFolder(),
                    QStringList{"-f", "-o", "/dev/null", "-e", inject, "--",
                                BuiltProgram::commandLine()} +
                        args,
                    QStandardPaths::findExecutable(QStringLiteral("strace")),
                    SystemTrace::environment()) == -1;
}
#endif

void TestKills::killedSplit()
{
    const Contents oldFiles = splitOf(m_oldSplit);
    const Contents newFiles = splitOf(m_newSplit);
    const QStringList split{"split", Source, "--size", "32"};
    int untouched = 0, finished = 0, cut = 0;
    // What one kill left, counted as untouched, finished or cut off.
    const auto check = [&](const QString& what) {
        const Contents after = contentOf(runFolder());
        QCOMPARE(after.value(QString::fromLatin1(Source)), m_new);
        const Contents files = splitOf(after);
        if (files == oldFiles) {
            ++untouched;
            return;
        }
        if (files == newFiles) {
            ++finished;
            return;
        }
        ++cut;
        // A script still there joins the parts it was written for: the earlier one goes before
        // the first part is replaced, the new one comes once every new part is on the disk.
        const QString script = QStringLiteral("data.bin.bat");
        if (files.contains(script)) {
            const Contents& made =
                files.value(script) == oldFiles.value(script) ? oldFiles : newFiles;
            QVERIFY2(files.value(script) == made.value(script), qPrintable(what));
            for (auto it = made.begin(); it != made.end(); ++it)
                QVERIFY2(files.value(it.key()) == it.value(), qPrintable(it.key() + what));
        }
        // The program's join refuses what is left and changes nothing.
        QVERIFY(QFile::remove(QDir(runFolder()).filePath(QString::fromLatin1(Source))));
        QVERIFY2(runToEnd(runFolder(), {"join", Source}) == 1,
                 qPrintable(QStringLiteral("the join took what was left") + what));
        QVERIFY2(contentOf(runFolder()) == files, qPrintable(what));
    };
#ifdef Q_OS_LINUX
    // Killed at moments chosen from a whole run's calls, around the new script's naming and
    // spread over the rest, from the removal of the earlier script on.
    if (const QString why = SystemTrace::unusable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QList<KillPoint> points;
    killPointsOf(m_oldSplit, split, "data.bin.bat", &points);
    if (QTest::currentTestFailed())
        return;
    // Each of the first calls, where the earlier split's files give way to the mark.
    for (const QByteArray call : {"unlink", "unlinkat", "fsync", "fdatasync"})
        for (int count = 1; count <= 2; ++count)
            points.append({call, count});
    for (const KillPoint& point : points) {
        (void)killAt(point, m_oldSplit, split);
        check(what(point));
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d kills before the split changed anything, %d after it ended, %d in between", untouched,
          finished, cut);
    QVERIFY2(cut >= 3, "too few kills landed during a split");
#else
    // The latest kill that changed nothing and the earliest that came after the end: on a busy
    // machine the run starts later than it did when timed, and the moments in between are few.
    qint64 lastUntouchedUs = 0, firstFinishedUs = std::numeric_limits<qint64>::max();
    const auto killAt = [&](std::chrono::microseconds delay) {
        putInto(runFolder(), m_oldSplit);
        killAfter(split, delay);
        const int untouchedBefore = untouched, finishedBefore = finished;
        check(QStringLiteral(" after a kill at %1 ms").arg(delay.count() / 1000));
        if (untouched > untouchedBefore)
            lastUntouchedUs = qMax(lastUntouchedUs, qint64(delay.count()));
        else if (finished > finishedBefore)
            firstFinishedUs = qMin(firstFinishedUs, qint64(delay.count()));
    };
    for (int i = 0; i < Kills; ++i) {
        killAt(nthMoment(i, m_splitSeconds));
        if (QTest::currentTestFailed())
            return;
    }
    // Then more, between those two, until enough have landed while the split was changing files.
    for (int extra = 0; cut < 3 && extra < 2 * Kills; ++extra) {
        const qint64 from = qMin(lastUntouchedUs, firstFinishedUs);
        const qint64 to =
            qMax(lastUntouchedUs, qMin(firstFinishedUs, qint64(m_splitSeconds * 2e6)));
        killAt(std::chrono::microseconds(
            from + qint64(QRandomGenerator::global()->generateDouble() * double(to - from))));
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d kills before the split changed anything, %d after it ended, %d in between", untouched,
          finished, cut);
    QVERIFY2(cut >= 3, "too few kills landed during a split");
#endif
}

void TestKills::killedJoin_data()
{
    QTest::addColumn<bool>("deleteParts");
    QTest::newRow("parts kept") << false;
    QTest::newRow("parts deleted") << true;
}

void TestKills::killedJoin()
{
    QFETCH(bool, deleteParts);
    // The parts of the new file, joined over an older file of the same name.
    Contents before = m_newSplit;
    before.insert(QString::fromLatin1(Source), m_old);
    QStringList join{"join", Source, "--overwrite"};
    if (deleteParts)
        join << "--delete-parts";
    const Contents parts = splitOf(before);
    int old = 0, joined = 0, hidden = 0;
    // What one kill left. renamed: whether the joined file had taken the name by then, where the
    // calls tell; otherwise the file under the name says.
    const auto check = [&](const QString& what, std::optional<bool> renamed) {
        Contents after = contentOf(runFolder());
        const QByteArray target = after.take(QString::fromLatin1(Source));
        // A kill after the new content got a hidden name and before it took the file's (on
        // Windows, which has no unnamed files, any kill during the run) leaves it there: some
        // or all of the joined file, never anything else.
        for (const QString& name : after.keys()) {
            if (!name.startsWith(QLatin1String(".~bvk")))
                continue;
            QVERIFY2(m_new.startsWith(after.take(name)), qPrintable(name + what));
            ++hidden;
        }
        if (renamed ? !*renamed : target == m_old) {
            ++old;
            QVERIFY2(target == m_old, qPrintable(what));
            QVERIFY2(after == parts, qPrintable(what));
            return;
        }
        QVERIFY2(target == m_new, qPrintable(what));
        ++joined;
        // Parts go only once the whole file has its name; the rest of them stay whole.
        for (auto it = after.begin(); it != after.end(); ++it)
            QVERIFY2(it.value() == parts.value(it.key()), qPrintable(it.key() + what));
        if (!deleteParts)
            QVERIFY2(after == parts, qPrintable(what));
    };
#ifdef Q_OS_LINUX
    // Killed at moments chosen by what the program does, read from a whole run's calls: a kill
    // after a delay lands wherever the machine's load puts the run.
    if (const QString why = SystemTrace::unusable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QList<KillPoint> points;
    killPointsOf(before, join, Source, &points);
    if (QTest::currentTestFailed())
        return;
    for (const KillPoint& point : points) {
        QVERIFY2(killAt(point, before, join), qPrintable(QStringLiteral("no kill") + what(point)));
        // strace's trace may lose its last lines to the kill, so the files say whether the
        // kill came before the rename.
        check(what(point), std::nullopt);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d kills left the old file, %d the joined one, %d a hidden copy", old, joined, hidden);
    QVERIFY2(old >= 3 && joined >= 1, "the kills did not land both before and after the rename");
#else
    const double seconds = timed(before, join);
    qInfo("a join takes %.2f s", seconds);
    for (int i = 0; i < Kills; ++i) {
        putInto(runFolder(), before);
        const auto delay = nthMoment(i, seconds);
        killAfter(join, delay);
        check(QStringLiteral(" after a kill at %1 ms").arg(delay.count() / 1000), std::nullopt);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d kills left the old file, %d the joined one, %d a hidden copy", old, joined, hidden);
    QVERIFY2(old >= 3, "too few kills landed during a join");
#endif
}

QTEST_GUILESS_MAIN(TestKills)
#include "test_kills.moc"
