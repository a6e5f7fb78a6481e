// What reaches the disk when encode, decode and join put a new content at the user's file name,
// read from the system calls the program makes (under strace): the new content is flushed
// before it takes the name, the folder after, and the original stays locked until then. A split
// flushes every part before anything vouches for the parts: the script or the checksum list
// taking its name, or the mark going. The program's own fault tests cannot see this order; a
// crash or a power cut can.
#include "BuiltProgram.h"
#include "SystemTrace.h"
#include "TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <memory>

#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

using SystemTrace::Call;
using SystemTrace::descriptor;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

constexpr char Source[] = "data.bin";

// Every call that opens, names, changes, locks, flushes or lets go of a file. A name with ? is
// one that some processors lack.
const QString Traced = QStringLiteral(
    "trace=openat,?open,?creat,?openat2,close,?close_range,dup,?dup2,dup3,fcntl,?fcntl64,flock,"
    "fsync,fdatasync,syncfs,sync,write,pwrite64,writev,pwritev,?pwritev2,copy_file_range,"
    "sendfile,splice,ftruncate,fallocate,?rename,renameat,renameat2,?link,linkat,?unlink,unlinkat");

// A name from a call, made absolute the way the kernel reads it: against the folder descriptor
// before it, or the working folder.
QByteArray resolved(const QByteArray& at, const QByteArray& name, const QByteArray& cwd)
{
    if (name.startsWith('/'))
        return QDir::cleanPath(QString::fromUtf8(name)).toUtf8();
    const SystemTrace::Descriptor d = descriptor(at);
    const QByteArray base = d.valid && !d.path.isEmpty() ? d.path : cwd;
    return QDir::cleanPath(QString::fromUtf8(base + '/' + name)).toUtf8();
}

// The files the calls worked on, followed through their names and descriptors, and the moments
// that matter for a new content put at one name. The target's folder holds no other file
// system: a flush of the file system of a descriptor there covers every file there.
class Disk
{
public:
    explicit Disk(QByteArray target) : m_target(std::move(target))
    {
        // A path of the traced system, whatever system reads the trace.
        m_folder = m_target.left(qMax<qsizetype>(m_target.lastIndexOf('/'), 1));
    }

    // The file a name has, or -1.
    int fileAt(const QByteArray& path) const { return m_names.value(path, -1); }
    // The call that gave the name its file (an open that made the file, a rename, a link), or
    // null when the name was there before the trace.
    const Call* namedBy(const QByteArray& path) const { return m_namedBy.value(path); }
    // The line where the first flush that covers the file's last change returned, or -1.
    int flushedSince(int file) const { return m_flushedSince.value(file, -1); }
    int lastChange(int file) const { return m_lastChange.value(file, -1); }

    // One content put at the target name: by a rename, or by a link of an unnamed file.
    struct Placement {
        const Call* call = nullptr;
        int newFile = -1;
        int oldFile = -1;       // the file the name had, or -1
        bool newSynced = false; // flushed since its last change, before the call began
        QList<int> heldLocks;   // descriptions locked on the old file when the call began
        QString why;            // what the new file's history was, for a failure
    };

    void apply(const Call& c, const QByteArray& cwd)
    {
        const QByteArray& n = c.name;
        const auto arg = [&c](int i) { return i < c.args.size() ? c.args[i] : QByteArray(); };
        const auto fdOf = [&](int i) { return descriptor(arg(i)).fd; };
        const auto text = [&](int i) { return SystemTrace::text(arg(i)); };
        if (!c.succeeded())
            return;
        if (n == "openat" || n == "open" || n == "creat" || n == "openat2") {
            const bool at = n == "openat" || n == "openat2";
            const QByteArray path = resolved(at ? arg(0) : QByteArray(), text(at ? 1 : 0), cwd);
            const QByteArray flags = n == "creat" ? QByteArray("O_CREAT") : arg(at ? 2 : 1);
            int file = -1;
            if (!flags.contains("O_TMPFILE"))
                file = m_names.value(path, -1);
            if (file < 0) {
                file = m_nextFile++;
                if (!flags.contains("O_TMPFILE"))
                    name(path, file, c);
            }
            if (inFolder(path))
                m_inFolder.insert(file);
            openDescription(int(c.result), file);
        } else if (n == "close") {
            closeFd(fdOf(0), c);
        } else if (n == "close_range") {
            const int last = arg(1).startsWith('~') ? INT_MAX : arg(1).toInt();
            for (int fd : m_fds.keys())
                if (fd >= arg(0).toInt() && fd <= last)
                    closeFd(fd, c);
        } else if (n == "dup" || n == "dup2" || n == "dup3" ||
                   ((n == "fcntl" || n == "fcntl64") && arg(1).startsWith("F_DUPFD"))) {
            if (m_fds.contains(fdOf(0))) {
                const int description = m_fds.value(fdOf(0));
                closeFd(int(c.result), c);
                m_fds.insert(int(c.result), description);
                ++m_descriptions[description].references;
            }
        } else if (n == "flock") {
            setLock(fdOf(0), !arg(1).contains("LOCK_UN"), c);
        } else if ((n == "fcntl" || n == "fcntl64") && arg(1).contains("SETLK")) {
            setLock(fdOf(0), !arg(2).contains("F_UNLCK"), c);
        } else if (n == "fsync" || n == "fdatasync") {
            const SystemTrace::Descriptor d = descriptor(arg(0));
            if (d.path == m_folder)
                m_folderSyncs.append(&c);
            synced(fileOf(d.fd), c);
        } else if (n == "syncfs") {
            if (inFolder(descriptor(arg(0)).path))
                for (int file : std::as_const(m_inFolder))
                    synced(file, c);
        } else if (n == "sync") {
            for (int file = 0; file < m_nextFile; ++file)
                synced(file, c);
        } else if (n == "write" || n == "pwrite64" || n == "writev" || n == "pwritev" ||
                   n == "pwritev2" || n == "ftruncate" || n == "fallocate" || n == "sendfile") {
            changed(fileOf(fdOf(0)), c);
        } else if (n == "copy_file_range" || n == "splice") {
            changed(fileOf(fdOf(2)), c);
        } else if (n == "rename" || n == "renameat" || n == "renameat2") {
            const bool at = n != "rename";
            const QByteArray from = resolved(at ? arg(0) : QByteArray(), text(at ? 1 : 0), cwd);
            const QByteArray to = resolved(at ? arg(2) : QByteArray(), text(at ? 3 : 1), cwd);
            const int file = m_names.value(from, -1);
            if (to == m_target)
                place(c, file);
            if (!arg(4).contains("RENAME_EXCHANGE"))
                unname(from);
            else
                name(from, m_names.value(to, -1), c);
            name(to, file, c);
        } else if (n == "link" || n == "linkat") {
            const bool at = n == "linkat";
            const QByteArray oldName = text(at ? 1 : 0);
            const QByteArray to = resolved(at ? arg(2) : QByteArray(), text(at ? 3 : 1), cwd);
            int file = -1;
            static const QRegularExpression procFd(
                QStringLiteral("^/proc/(?:self|\\d+)/fd/(\\d+)$"));
            if (at && oldName.isEmpty() && arg(4).contains("AT_EMPTY_PATH"))
                file = fileOf(fdOf(0));
            else if (const auto m = procFd.match(QString::fromUtf8(oldName)); m.hasMatch())
                file = fileOf(m.captured(1).toInt());
            else
                file = m_names.value(resolved(at ? arg(0) : QByteArray(), oldName, cwd), -1);
            if (to == m_target)
                place(c, file);
            name(to, file, c);
        } else if (n == "unlink" || n == "unlinkat") {
            const bool at = n == "unlinkat";
            const QByteArray path = resolved(at ? arg(0) : QByteArray(), text(at ? 1 : 0), cwd);
            unname(path);
            m_removals.append({path, &c});
        }
    }

    const QList<Placement>& placements() const { return m_placements; }
    const QList<const Call*>& folderSyncs() const { return m_folderSyncs; }
    const QList<std::pair<QByteArray, const Call*>>& removals() const { return m_removals; }

    // The line where the lock of a description ended (its last close, or an unlock), or -1
    // while it holds.
    int lockEnd(int description) const { return m_descriptions.value(description).lockEnd; }

private:
    struct Description {
        int file = -1;
        int references = 0;
        bool locked = false;
        int lockEnd = -1;
    };

    int fileOf(int fd) const
    {
        return m_fds.contains(fd) ? m_descriptions.value(m_fds.value(fd)).file : -1;
    }

    void openDescription(int fd, int file)
    {
        const int id = m_nextDescription++;
        m_descriptions.insert(id, {file, 1, false, -1});
        m_fds.insert(fd, id);
    }

    void closeFd(int fd, const Call& c)
    {
        if (!m_fds.contains(fd))
            return;
        Description& d = m_descriptions[m_fds.take(fd)];
        if (--d.references == 0 && d.locked) {
            d.locked = false;
            d.lockEnd = c.begin;
        }
    }

    void setLock(int fd, bool locked, const Call& c)
    {
        if (!m_fds.contains(fd))
            return;
        Description& d = m_descriptions[m_fds.value(fd)];
        if (d.locked && !locked)
            d.lockEnd = c.begin;
        d.locked = locked;
    }

    bool inFolder(const QByteArray& path) const
    {
        return path == m_folder || path.startsWith(m_folder + '/');
    }

    void name(const QByteArray& path, int file, const Call& c)
    {
        m_names.insert(path, file);
        m_namedBy.insert(path, &c);
    }

    void unname(const QByteArray& path)
    {
        m_names.remove(path);
        m_namedBy.remove(path);
    }

    void changed(int file, const Call& c)
    {
        if (file < 0)
            return;
        m_lastChange[file] = c.end;
        m_flushedSince.remove(file);
    }

    // A flush under way while the file changed may have missed the change.
    void synced(int file, const Call& c)
    {
        if (file < 0)
            return;
        m_lastSync[file] = c.end;
        if (c.begin > m_lastChange.value(file, -1) && !m_flushedSince.contains(file))
            m_flushedSince.insert(file, c.end);
    }

    void place(const Call& c, int file)
    {
        Placement p;
        p.call = &c;
        p.newFile = file;
        p.oldFile = m_names.value(m_target, -1);
        const int change = m_lastChange.value(file, -1);
        const int sync = m_lastSync.value(file, -1);
        p.newSynced = file >= 0 && sync > change && sync < c.begin;
        const auto onLine = [](int line) {
            return line < 0 ? QStringLiteral("none") : QStringLiteral("line %1").arg(line + 1);
        };
        p.why = QStringLiteral("its last change: %1, its last flush: %2")
                    .arg(onLine(change), onLine(sync));
        for (auto it = m_descriptions.cbegin(); it != m_descriptions.cend(); ++it)
            if (p.oldFile >= 0 && it->file == p.oldFile && it->locked)
                p.heldLocks.append(it.key());
        m_placements.append(p);
    }

    QByteArray m_target;
    QByteArray m_folder;
    QHash<QByteArray, int> m_names; // path -> file
    QHash<QByteArray, const Call*> m_namedBy;
    QSet<int> m_inFolder;  // files opened at a path in the target's folder
    QHash<int, int> m_fds; // descriptor -> description
    QHash<int, Description> m_descriptions;
    QHash<int, int> m_lastChange;   // file -> line
    QHash<int, int> m_lastSync;     // file -> line
    QHash<int, int> m_flushedSince; // file -> line
    QList<Placement> m_placements;
    QList<const Call*> m_folderSyncs;
    QList<std::pair<QByteArray, const Call*>> m_removals;
    int m_nextFile = 0;
    int m_nextDescription = 0;
};

// The files after the calls, which must outlive what it returns.
Disk replayed(const QList<Call>& calls, const QByteArray& target, const QByteArray& cwd)
{
    QList<const Call*> inOrder;
    for (const Call& c : calls)
        inOrder.append(&c);
    // A call takes effect when it returns.
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const Call* a, const Call* b) { return a->end < b->end; });
    Disk disk(target);
    for (const Call* c : inOrder)
        disk.apply(*c, cwd);
    return disk;
}

// What is wrong with how the calls put new contents at target, or empty when nothing is.
QString verdict(const QList<Call>& calls, const QByteArray& target, const QByteArray& cwd,
                bool locksOriginal)
{
    const Disk disk = replayed(calls, target, cwd);

    if (disk.placements().isEmpty())
        return QStringLiteral("no call put a content at the file's name");
    for (const Disk::Placement& placed : disk.placements()) {
        const auto failure = [&placed](const QString& what) {
            return QStringLiteral("%1 (trace line %2: %3)")
                .arg(what)
                .arg(placed.call->begin + 1)
                .arg(QString::fromUtf8(placed.call->line));
        };
        if (placed.newFile < 0)
            return failure(QStringLiteral("the file put at the name came from nowhere"));
        if (!placed.newSynced)
            return failure(QStringLiteral("the new content was not flushed before it took the "
                                          "name: ") +
                           placed.why);
        // The name itself is on the disk only once the folder is flushed after the change.
        const Call* folderSync = nullptr;
        for (const Call* s : disk.folderSyncs())
            if (s->begin > placed.call->end && (!folderSync || s->end < folderSync->end))
                folderSync = s;
        if (!folderSync)
            return failure(QStringLiteral("the folder was not flushed after the change"));
        // Parts and the files beside them go only once the joined file has its name for good.
        for (const auto& [path, removal] : disk.removals())
            if (path.startsWith(target + '.') && removal->begin < folderSync->end)
                return failure(QStringLiteral("removed before the folder was flushed: ") +
                               QString::fromUtf8(removal->line));
        if (!locksOriginal)
            continue;
        // Until the new content has the name, no other program may change the original.
        bool held = false;
        for (int description : placed.heldLocks) {
            const int end = disk.lockEnd(description);
            held = held || end < 0 || end > placed.call->end;
        }
        if (!held)
            return failure(QStringLiteral("the original was not locked until the new content "
                                          "had its name"));
    }
    return {};
}

// What is wrong with how the calls of a split of source put its parts on the disk, or empty
// when nothing is. Once the script or the checksum list has its name, or the mark is gone, a
// crash leaves something that vouches for the parts: each must be flushed since its last
// change by then, by a flush of its own or of its file system. The parts' names are flushed
// before the mark goes, and the mark's going before the run ends.
QString splitVerdict(const QList<Call>& calls, const QByteArray& source, const QByteArray& cwd,
                     int parts)
{
    const Disk disk = replayed(calls, source, cwd);
    const auto onLine = [](const Call* c) {
        return QStringLiteral("trace line %1: %2")
            .arg(c->begin + 1)
            .arg(QString::fromUtf8(c->line));
    };

    const Call* markGone = nullptr;
    for (const auto& [path, removal] : disk.removals())
        if (path == source + ".splitting" && !markGone)
            markGone = removal;
    if (!markGone)
        return QStringLiteral("the mark was not removed");
    const Call* vouched = markGone;
    for (const char* beside : {".bat", ".sha256"})
        if (const Call* c = disk.namedBy(source + beside); c && c->begin < vouched->begin)
            vouched = c;

    int lastNamed = -1;
    for (int k = 1; k <= parts; ++k) {
        const QByteArray path = source + '.' + QByteArray::number(k);
        const int file = disk.fileAt(path);
        if (file < 0)
            return QStringLiteral("part %1 has no file at its name").arg(k);
        if (const Call* named = disk.namedBy(path))
            lastNamed = qMax(lastNamed, named->end);
        const int flushed = disk.flushedSince(file);
        if (flushed < 0 || flushed >= vouched->begin)
            return QStringLiteral("part %1 was not flushed after its last change (line %2) and "
                                  "before %3 (its flush: %4)")
                .arg(k)
                .arg(disk.lastChange(file) + 1)
                .arg(onLine(vouched), flushed < 0 ? QStringLiteral("none")
                                                  : QStringLiteral("line %1").arg(flushed + 1));
    }
    const auto folderFlushed = [&disk](int after, int before) {
        for (const Call* s : disk.folderSyncs())
            if (s->begin > after && s->end < before)
                return true;
        return false;
    };
    if (!folderFlushed(lastNamed, markGone->begin))
        return QStringLiteral("the folder was not flushed after the parts took their names and "
                              "before the mark went (") +
               onLine(markGone) + QLatin1Char(')');
    if (!folderFlushed(markGone->end, INT_MAX))
        return QStringLiteral("the folder was not flushed after the mark went (") +
               onLine(markGone) + QLatin1Char(')');
    return {};
}

} // namespace

class TestDurability : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void placedDurably_data();
    void placedDurably();
    void splitDurably_data();
    void splitDurably();
    // The reading of the calls, on traces written by hand: forms strace prints that the
    // program's runs here need not show.
    void judged_data();
    void judged();
    void judgedSplit_data();
    void judgedSplit();

private:
    QString work(const QString& name) const { return QDir(m_work).filePath(name); }
    int runPlain(const QStringList& args);
    // The calls of one run of the program under strace, which must succeed; empty when it
    // did not.
    QList<Call> traced(const QStringList& args);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work; // the run folder, as the kernel names it
    QByteArray m_data;
    QString m_cannotTrace; // why the program's own runs cannot be read here
};

void TestDurability::initTestCase()
{
#ifndef Q_OS_LINUX
    m_cannotTrace = QStringLiteral("the system calls are read with strace, which only Linux has");
#else
    m_cannotTrace = SystemTrace::unusable();
    if (!m_cannotTrace.isEmpty())
        return;
    QVERIFY2(QFileInfo(BuiltProgram::commandLine()).isExecutable(),
             qPrintable(BuiltProgram::commandLine()));
    // Beside the build, on a disk: in memory the join rightly flushes nothing.
    m_dir = std::make_unique<QTemporaryDir>(QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
                                                .filePath(QStringLiteral("durability-XXXXXX")));
    QVERIFY(m_dir->isValid());
    struct statfs fs;
    QCOMPARE(::statfs(QFile::encodeName(m_dir->path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
        m_cannotTrace = QStringLiteral("the build folder is in memory, where nothing is flushed");
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    m_work = QFileInfo(m_dir->filePath(QStringLiteral("run"))).absoluteFilePath();
    QVERIFY(QDir().mkpath(m_work));
    m_work = QFileInfo(m_work).canonicalFilePath();
    m_data = TestFiles::randomBytes(300 << 10, 11);
#endif
}

int TestDurability::runPlain(const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(m_work);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(BuiltProgram::commandLine(), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

QList<Call> TestDurability::traced(const QStringList& args)
{
    const QString tracePath = m_dir->filePath(QStringLiteral("trace.txt"));
    QProcess p;
    p.setWorkingDirectory(m_work);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessEnvironment(SystemTrace::environment());
    p.start(QStringLiteral("strace"),
            QStringList{"-f", "-y", "-s", "512", "-e", "signal=none", "-e", Traced, "-o", tracePath,
                        "--", BuiltProgram::commandLine()} +
                args);
    [&] {
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 p.readAllStandardError().constData());
    }();
    if (QTest::currentTestFailed())
        return {};
    QFile traceFile(tracePath);
    const bool opened = traceFile.open(QIODevice::ReadOnly);
    const QByteArray trace = traceFile.readAll();
    const QList<Call> calls = SystemTrace::parse(trace);
    [&] {
        QVERIFY2(opened, qPrintable(tracePath));
        QVERIFY2(!calls.isEmpty(), trace.left(2000).constData());
    }();
    return calls;
}

void TestDurability::placedDurably_data()
{
    // plain, encoded (in age's format), encoded 1.26, parts, parts and an older file
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("locksOriginal");

    const QStringList password{"--password-file", "pw.txt"};
    QTest::newRow("encode") << "plain" << (QStringList{"encode", Source} + password) << true;
    QTest::newRow("decode") << "encoded" << (QStringList{"decode", Source} + password) << true;
    QTest::newRow("encode, 1.26") << "plain"
                                  << (QStringList{"encode", Source, "--legacy"} + password) << true;
    QTest::newRow("decode, 1.26") << "encoded 1.26" << (QStringList{"decode", Source} + password)
                                  << true;
    QTest::newRow("join to a new name") << "parts" << QStringList{"join", Source} << false;
    QTest::newRow("join over an older file")
        << "parts and an older file" << QStringList{"join", Source, "--overwrite"} << false;
    QTest::newRow("join, parts deleted")
        << "parts and an older file" << QStringList{"join", Source, "--overwrite", "--delete-parts"}
        << false;
}

void TestDurability::placedDurably()
{
    QFETCH(QString, before);
    QFETCH(QStringList, args);
    QFETCH(bool, locksOriginal);
    if (!m_cannotTrace.isEmpty())
        QSKIP(qPrintable(m_cannotTrace));

    QVERIFY(QDir(m_work).removeRecursively());
    QVERIFY(QDir().mkpath(m_work));
    const QString source = work(QString::fromLatin1(Source));
    writeFile(source, m_data);
    writeFile(work(QStringLiteral("pw.txt")), "not guessed\n");
    if (before == QLatin1String("encoded"))
        QCOMPARE(runPlain({"encode", Source, "--password-file", "pw.txt"}), 0);
    if (before == QLatin1String("encoded 1.26"))
        QCOMPARE(runPlain({"encode", Source, "--legacy", "--password-file", "pw.txt"}), 0);
    if (before.startsWith(QLatin1String("parts"))) {
        QCOMPARE(runPlain({"split", Source, "--size", "32"}), 0);
        QVERIFY(QFile::remove(source));
        if (before.endsWith(QLatin1String("older file")))
            writeFile(source, TestFiles::randomBytes(100 << 10, 12));
    }
    const QByteArray onDisk = readFile(source);

    const QList<Call> calls = traced(args);
    if (QTest::currentTestFailed())
        return;

    // The run did what it is for, or its calls prove nothing.
    const QByteArray result = readFile(source);
    if (args.first() == QLatin1String("encode"))
        QVERIFY(result.startsWith(args.contains(QStringLiteral("--legacy"))
                                      ? QByteArray("[tovrin]")
                                      : QByteArray("age-encryption.org/v1\n-> scrypt ")) &&
                result != m_data);
    else
        QCOMPARE(result, m_data);
    if (args.contains(QStringLiteral("--delete-parts")))
        QVERIFY(!QFile::exists(source + QStringLiteral(".1")));
    QVERIFY(onDisk != result);

    const QString problem = verdict(calls, source.toUtf8(), m_work.toUtf8(), locksOriginal);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestDurability::splitDurably_data()
{
    QTest::addColumn<int>("sourceKiB");
    QTest::addColumn<QStringList>("earlier"); // a split run before the traced one, or none
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("parts");

    // From eight small parts on, one flush of the file system covers them all; fewer parts, or
    // big ones, are each flushed on their own.
    QTest::newRow("20 small parts")
        << 300 << QStringList() << QStringList{"split", Source, "--count", "20"} << 20;
    QTest::newRow("20 small parts, no checksums")
        << 300 << QStringList() << QStringList{"split", Source, "--count", "20", "--no-checksums"}
        << 20;
    QTest::newRow("20 small parts over a split of 30")
        << 300 << QStringList{"split", Source, "--count", "30"}
        << QStringList{"split", Source, "--count", "20"} << 20;
    QTest::newRow("3 parts") << 300 << QStringList() << QStringList{"split", Source, "--count", "3"}
                             << 3;
    QTest::newRow("20 big parts") << 6400 << QStringList()
                                  << QStringList{"split", Source, "--count", "20"} << 20;
}

void TestDurability::splitDurably()
{
    QFETCH(int, sourceKiB);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, args);
    QFETCH(int, parts);
    if (!m_cannotTrace.isEmpty())
        QSKIP(qPrintable(m_cannotTrace));

    QVERIFY(QDir(m_work).removeRecursively());
    QVERIFY(QDir().mkpath(m_work));
    const QString source = work(QString::fromLatin1(Source));
    const QByteArray data = TestFiles::randomBytes(qsizetype(sourceKiB) << 10, 13);
    writeFile(source, data);
    if (!earlier.isEmpty())
        QCOMPARE(runPlain(earlier), 0);

    const QList<Call> calls = traced(args);
    if (QTest::currentTestFailed())
        return;

    // The run did what it is for, or its calls prove nothing.
    QByteArray joined;
    for (int k = 1; k <= parts; ++k)
        joined += readFile(source + QLatin1Char('.') + QString::number(k));
    QCOMPARE(joined.size(), data.size());
    QVERIFY(joined == data);
    QVERIFY(!QFile::exists(source + QLatin1Char('.') + QString::number(parts + 1)));
    QVERIFY(QFile::exists(source + QStringLiteral(".bat")));
    QCOMPARE(QFile::exists(source + QStringLiteral(".sha256")),
             !args.contains(QStringLiteral("--no-checksums")));
    QVERIFY(!QFile::exists(source + QStringLiteral(".splitting")));

    const QString problem = splitVerdict(calls, source.toUtf8(), m_work.toUtf8(), parts);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestDurability::judged_data()
{
    QTest::addColumn<QByteArray>("trace");
    QTest::addColumn<bool>("locksOriginal");
    QTest::addColumn<QString>("problem"); // the start of the verdict, empty when all is well

    // The calls as strace -f -y writes them, for a folder /d and a file /d/f.
    const QByteArray open = "1  openat(AT_FDCWD</d>, \"/d\", O_RDONLY|O_DIRECTORY) = 3</d>\n"
                            "1  openat(3</d>, \".\", O_RDWR|O_TMPFILE, 0600) = 4</d/#12>(deleted)\n"
                            "1  openat(AT_FDCWD</d>, \"f\", O_RDWR) = 5</d/f>\n"
                            "1  flock(5</d/f>, LOCK_EX|LOCK_NB) = 0\n"
                            "1  write(4</d/#12>(deleted), \"ab\", 2) = 2\n";
    const QByteArray sync = "1  fsync(4</d/#12>(deleted)) = 0\n";
    const QByteArray link = "1  linkat(AT_FDCWD</d>, \"/proc/self/fd/4\", 3</d>, \".~t\", "
                            "AT_SYMLINK_FOLLOW) = 0\n";
    const QByteArray rename = "1  renameat(3</d>, \".~t\", 3</d>, \"f\") = 0\n";
    const QByteArray syncFolder = "1  fsync(3</d>) = 0\n";
    const QByteArray closeAll = "1  close(4</d/.~t>) = 0\n1  close(5</d/f>(deleted)) = 0\n";

    QTest::newRow("flushed, renamed, folder flushed")
        << open + sync + link + rename + syncFolder + closeAll << true << QString();
    QTest::newRow("not flushed") << open + link + rename + syncFolder + closeAll << true
                                 << "the new content was not flushed";
    QTest::newRow("written after the flush")
        << open + sync + "1  write(4</d/#12>(deleted), \"c\", 1) = 1\n" + link + rename +
               syncFolder + closeAll
        << true << "the new content was not flushed";
    QTest::newRow("flush failed")
        << open + "1  fsync(4</d/#12>(deleted)) = -1 EIO (Input/output error)\n" + link + rename +
               syncFolder + closeAll
        << true << "the new content was not flushed";
    QTest::newRow("flushed by another descriptor of the same file")
        << open +
               "1  dup(4</d/#12>(deleted)) = 6</d/#12>(deleted)\n"
               "1  fdatasync(6</d/#12>(deleted)) = 0\n" +
               link + rename + syncFolder + closeAll
        << true << QString();
    QTest::newRow("folder flushed only before")
        << open + sync + link + syncFolder + rename + closeAll << true
        << "the folder was not flushed";
    QTest::newRow("lock let go before the rename")
        << open + sync + link + "1  close(5</d/f>) = 0\n" + rename + syncFolder << true
        << "the original was not locked";
    QTest::newRow("lock let go before the rename, not needed")
        << open + sync + link + "1  close(5</d/f>) = 0\n" + rename + syncFolder << false
        << QString();
    QTest::newRow("unlocked before the rename")
        << open + sync + link + "1  flock(5</d/f>, LOCK_UN) = 0\n" + rename + syncFolder + closeAll
        << true << "the original was not locked";
    QTest::newRow("a copy of the locked descriptor closed before the rename")
        << open + "1  fcntl(5</d/f>, F_DUPFD_CLOEXEC, 0) = 7</d/f>\n" + sync + link +
               "1  close(7</d/f>) = 0\n" + rename + syncFolder + closeAll
        << true << QString();
    QTest::newRow("cut by another thread") << open +
                                                  "1  fsync(4</d/#12>(deleted) <unfinished ...>\n"
                                                  "2  read(9</d/f.1>, \"\", 4096) = 0\n"
                                                  "1  <... fsync resumed>) = 0\n" +
                                                  link + rename + syncFolder + closeAll
                                           << true << QString();
    QTest::newRow("rename started before the flush returned")
        << open + link + "1  fsync(4</d/#12>(deleted) <unfinished ...>\n" +
               "2  renameat(3</d>, \".~t\", 3</d>, \"f\" <unfinished ...>\n" +
               "1  <... fsync resumed>) = 0\n" + "2  <... renameat resumed>) = 0\n" + syncFolder +
               closeAll
        << true << "the new content was not flushed";
    QTest::newRow("as on standard error")
        << QByteArray(open + sync + link + rename + syncFolder + closeAll)
               .replace("1  ", "[pid 1] ")
        << true << QString();
    QTest::newRow("linked straight onto the name")
        << "1  openat(AT_FDCWD</d>, \"/d\", O_RDONLY|O_DIRECTORY) = 3</d>\n"
           "1  openat(3</d>, \".\", O_RDWR|O_TMPFILE, 0600) = 4</d/#12>(deleted)\n"
           "1  write(4</d/#12>(deleted), \"ab\", 2) = 2\n" +
               sync + "1  linkat(4</d/#12>(deleted), \"\", 3</d>, \"f\", AT_EMPTY_PATH) = 0\n" +
               syncFolder
        << false << QString();
    QTest::newRow("a named file renamed, written after its flush")
        << "1  openat(AT_FDCWD</d>, \"/d/.~n\", O_RDWR|O_CREAT|O_EXCL, 0600) = 4</d/.~n>\n"
           "1  fdatasync(4</d/.~n>) = 0\n"
           "1  pwrite64(4</d/.~n>, \"x\", 1, 0) = 1\n"
           "1  rename(\"/d/.~n\", \"f\") = 0\n" +
               syncFolder
        << false << "the new content was not flushed";
    QTest::newRow("a part removed before the folder flush")
        << open + sync + link + rename + "1  unlinkat(3</d>, \"f.1\", 0) = 0\n" + syncFolder +
               closeAll
        << true << "removed before the folder was flushed";
    QTest::newRow("nothing put at the name")
        << open + sync + closeAll << true << "no call put a content at the file's name";
}

void TestDurability::judged()
{
    QFETCH(QByteArray, trace);
    QFETCH(bool, locksOriginal);
    QFETCH(QString, problem);
    const QString found = verdict(SystemTrace::parse(trace), "/d/f", "/d", locksOriginal);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

void TestDurability::judgedSplit_data()
{
    QTest::addColumn<QByteArray>("trace");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("problem"); // the start of the verdict, empty when all is well

    // A split of /d/f into f.1 and f.2 beside the mark f.splitting and the script f.bat.
    const QByteArray begin = "1  openat(AT_FDCWD</d>, \"/d\", O_RDONLY|O_DIRECTORY) = 3</d>\n"
                             "1  openat(3</d>, \"f.splitting\", O_RDWR|O_CREAT|O_EXCL, 0666) = "
                             "4</d/f.splitting>\n"
                             "1  fsync(3</d>) = 0\n";
    const QByteArray part1 = "1  openat(3</d>, \"f.1\", O_RDWR|O_CREAT|O_EXCL, 0666) = 5</d/f.1>\n"
                             "1  write(5</d/f.1>, \"ab\", 2) = 2\n";
    const QByteArray part2 = "1  openat(3</d>, \"f.2\", O_RDWR|O_CREAT|O_EXCL, 0666) = 6</d/f.2>\n"
                             "1  write(6</d/f.2>, \"c\", 1) = 1\n";
    const QByteArray together = "1  syncfs(5</d/f.1>) = 0\n";
    const QByteArray closeParts = "1  close(5</d/f.1>) = 0\n1  close(6</d/f.2>) = 0\n";
    const QByteArray script =
        "1  openat(3</d>, \".\", O_RDWR|O_TMPFILE, 0666) = 7</d/#12>(deleted)\n"
        "1  write(7</d/#12>(deleted), \"@ECHO OFF\", 9) = 9\n"
        "1  fsync(7</d/#12>(deleted)) = 0\n"
        "1  linkat(AT_FDCWD</d>, \"/proc/self/fd/7\", 3</d>, \".~s\", AT_SYMLINK_FOLLOW) = 0\n"
        "1  close(7</d/.~s>) = 0\n"
        "1  renameat(3</d>, \".~s\", 3</d>, \"f.bat\") = 0\n"
        "1  fsync(3</d>) = 0\n";
    const QByteArray folder = "1  fsync(3</d>) = 0\n";
    const QByteArray unmark = "1  unlinkat(3</d>, \"f.splitting\", 0) = 0\n"
                              "1  close(4</d/f.splitting>(deleted)) = 0\n";
    const QByteArray parts = part1 + part2;
    const QByteArray end = folder + unmark + folder;

    QTest::newRow("flushed together")
        << begin + parts + together + closeParts + script + end << 2 << QString();
    QTest::newRow("each flushed on its own")
        << begin + parts + "1  fdatasync(5</d/f.1>) = 0\n1  fdatasync(6</d/f.2>) = 0\n" +
               closeParts + script + end
        << 2 << QString();
    QTest::newRow("flushed with every file system")
        << begin + parts + "1  sync() = 0\n" + closeParts + script + end << 2 << QString();
    QTest::newRow("not flushed") << begin + parts + closeParts + script + end << 2
                                 << "part 1 was not flushed";
    QTest::newRow("one part flushed on its own")
        << begin + parts + "1  fdatasync(5</d/f.1>) = 0\n" + closeParts + script + end << 2
        << "part 2 was not flushed";
    QTest::newRow("flushed together before the last part")
        << begin + part1 + together + part2 + closeParts + script + end << 2
        << "part 2 was not flushed";
    QTest::newRow("written while flushed together")
        << begin + part1 + "1  openat(3</d>, \"f.2\", O_RDWR|O_CREAT|O_EXCL, 0666) = 6</d/f.2>\n" +
               "1  syncfs(5</d/f.1> <unfinished ...>\n" + "2  write(6</d/f.2>, \"c\", 1) = 1\n" +
               "1  <... syncfs resumed>) = 0\n" + closeParts + script + end
        << 2 << "part 2 was not flushed";
    QTest::newRow("flush of the file system failed")
        << begin + parts + "1  syncfs(5</d/f.1>) = -1 EIO (Input/output error)\n" + closeParts +
               script + end
        << 2 << "part 1 was not flushed";
    QTest::newRow("another file system flushed")
        << begin + parts + "1  openat(AT_FDCWD</d>, \"/e/x\", O_RDONLY) = 8</e/x>\n" +
               "1  syncfs(8</e/x>) = 0\n" + closeParts + script + end
        << 2 << "part 1 was not flushed";
    QTest::newRow("flushed after the script took its name")
        << begin + parts + closeParts + script + "1  sync() = 0\n" + end << 2
        << "part 1 was not flushed";
    QTest::newRow("flushed after the mark went, no script")
        << begin + parts + folder + unmark + together + folder << 2 << "part 1 was not flushed";
    QTest::newRow("a part missing") << begin + parts + together + closeParts + script + end << 3
                                    << "part 3 has no file at its name";
    QTest::newRow("a part removed") << begin + parts + together + closeParts +
                                           "1  unlinkat(3</d>, \"f.2\", 0) = 0\n" + script + end
                                    << 2 << "part 2 has no file at its name";
    QTest::newRow("names not flushed before the mark went")
        << begin + parts + together + closeParts + unmark + folder << 2
        << "the folder was not flushed after the parts took their names";
    QTest::newRow("mark's going not flushed")
        << begin + parts + together + closeParts + script + folder + unmark << 2
        << "the folder was not flushed after the mark went";
    QTest::newRow("mark left") << begin + parts + together + closeParts + script + folder << 2
                               << "the mark was not removed";
}

void TestDurability::judgedSplit()
{
    QFETCH(QByteArray, trace);
    QFETCH(int, parts);
    QFETCH(QString, problem);
    const QString found = splitVerdict(SystemTrace::parse(trace), "/d/f", "/d", parts);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

QTEST_GUILESS_MAIN(TestDurability)
#include "test_durability.moc"
