// Encoding and decoding interrupted from outside: a kill at any moment, a process that may
// not take more memory. In each case the file is wholly plain or wholly encoded afterwards,
// and nothing else is left beside it.
#include "EncodeCalls.h"
#include "encode/EncodedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
class TestInterruptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QSKIP("the child runs are forked and killed with POSIX calls (fork, kill, setrlimit)");
    }
};
#else
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define BRAVIK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRAVIK_UNDER_SANITIZER 1
#endif
#endif

namespace
{
constexpr qint64 MiB = 1024 * 1024;
const QByteArray Password = "interrupted";

QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A quick fingerprint of the whole file (four interleaved multiply-xor lanes over its
// words), so that a mixed file shows without keeping both forms of 256 MiB in memory.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const qint64 size = f.size();
    const uchar* bytes = size > 0 ? f.map(0, size) : nullptr;
    if (size > 0 && !bytes)
        return "<unmapped>";
    constexpr quint64 prime = 0x100000001b3ULL;
    quint64 lane[4] = {1, 2, 3, 4};
    qint64 i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            quint64 w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * prime;
        }
    }
    for (; i < size; ++i)
        lane[0] = (lane[0] ^ bytes[i]) * prime;
    QByteArray out;
    for (const quint64 v : lane)
        out += QByteArray::number(v, 16) + ':';
    return out + QByteArray::number(size);
}

// A file of random bytes, written a piece at a time.
bool writeRandom(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QList<quint32> piece(int(4 * MiB / 4));
    QRandomGenerator random(77);
    for (qint64 done = 0; done < size; done += 4 * MiB) {
        random.fillRange(piece.data(), piece.size());
        const qint64 n = qMin<qint64>(4 * MiB, size - done);
        if (f.write(reinterpret_cast<const char*>(piece.constData()), n) != n)
            return false;
    }
    return true;
}

// Runs the encode or decode in a child process that ends with its outcome: 0 done,
// 1 refused, 4 an exception. setup runs in the child first.
pid_t startChild(const QString& path, bool decode, const std::function<void()>& setup = {})
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // A crash in the child ends it plainly, without the test framework's crash report.
    for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        std::signal(sig, SIG_DFL);
    try {
        if (setup)
            setup();
        QString error;
        const bool done = decode ? EncodeCalls::decipher(path, Password, &error)
                                 : EncodeCalls::encipher(path, Password, &error);
        ::_exit(done ? 0 : 1);
    } catch (...) {
        ::_exit(4);
    }
}

// The child's status; one that does not end within two minutes is killed.
int waitFor(pid_t pid)
{
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return status;
        if (timer.elapsed() > 120000)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Scratch space in memory where there is one, as the kill test needs a large file.
QString scratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}
} // namespace

class TestInterruptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtAnyMoment_data();
    void killedAtAnyMoment();
    void memoryLimit_data();
    void memoryLimit();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    QByteArray m_plainHash;
    QByteArray m_encodedHash;
    double m_seconds[2] = {0, 0}; // an uninterrupted encode and decode
};

void TestInterruptions::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>(scratchFolder() + "/bravik-interrupt-XXXXXX");
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("big.bin"));
    QVERIFY(writeRandom(m_file, 256 * MiB));
    m_plainHash = fileHash(m_file);
    // One run each way uninterrupted, in a child as below, to learn how long a run takes.
    for (const bool decode : {false, true}) {
        QElapsedTimer timer;
        timer.start();
        const int status = waitFor(startChild(m_file, decode));
        m_seconds[decode] = timer.nsecsElapsed() / 1e9;
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (!decode)
            m_encodedHash = fileHash(m_file);
    }
    QCOMPARE(fileHash(m_file), m_plainHash);
    QVERIFY(m_encodedHash != m_plainHash);
    qInfo("an encode of 256 MiB takes %.2f s, a decode %.2f s", m_seconds[0], m_seconds[1]);
}

void TestInterruptions::killedAtAnyMoment_data()
{
    QTest::addColumn<bool>("decode");
    QTest::newRow("encode") << false;
    QTest::newRow("decode") << true;
}

void TestInterruptions::killedAtAnyMoment()
{
    QFETCH(bool, decode);
    const QByteArray before = decode ? m_encodedHash : m_plainHash;
    const QByteArray after = decode ? m_plainHash : m_encodedHash;
    // Kill moments spread over the whole run and past its end, with some jitter so
    // that reruns try other moments.
    constexpr int Kills = 10;
    int finished = 0;
    int interrupted = 0;
    for (int i = 0; i < Kills; ++i) {
        QString error;
        // Start from the state the run begins with.
        if (fileHash(m_file) != before)
            QVERIFY2(decode ? EncodeCalls::encipher(m_file, Password, &error)
                            : EncodeCalls::decipher(m_file, Password, &error),
                     qPrintable(error));
        const double share = (i + QRandomGenerator::global()->generateDouble()) / Kills * 1.3;
        const auto delay = std::chrono::microseconds(qint64(share * m_seconds[decode] * 1e6));
        const pid_t pid = startChild(m_file, decode);
        QVERIFY(pid > 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        if (WIFSIGNALED(status))
            ++interrupted;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++finished;
        else
            QFAIL("the run failed on its own");
        const QByteArray now = fileHash(m_file);
        QVERIFY2(now == before || now == after,
                 qPrintable(QStringLiteral("mixed after a kill at %1 of the run").arg(share)));
        QCOMPARE(allNames(m_dir->path()), QStringList({"big.bin"}));
    }
    qInfo("%d runs killed, %d finished first", interrupted, finished);
    QVERIFY2(interrupted >= 3, "too few kills landed during a run");
}

namespace
{
// A new memory cgroup below this process's own, limited to limit bytes, or an empty path
// where the system offers none to this process. Version 1 or 2.
QString makeMemoryGroup(qint64 limit)
{
    QFile own(QStringLiteral("/proc/self/cgroup"));
    if (!own.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : own.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        QString base, limitFile;
        if (fields.at(1) == "memory") {
            base = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromLocal8Bit(fields.at(2));
            limitFile = QStringLiteral("memory.limit_in_bytes");
        } else if (fields.at(0) == "0" && fields.at(1).isEmpty()) {
            base = QStringLiteral("/sys/fs/cgroup") + QString::fromLocal8Bit(fields.at(2));
            limitFile = QStringLiteral("memory.max");
        } else {
            continue;
        }
        const QString group =
            base + QStringLiteral("/bravik-test-%1").arg(QCoreApplication::applicationPid());
        if (!QDir().mkdir(group))
            continue;
        QFile limitOf(group + QLatin1Char('/') + limitFile);
        if (limitOf.open(QIODevice::WriteOnly) && limitOf.write(QByteArray::number(limit)) > 0 &&
            limitOf.flush())
            return group;
        QDir().rmdir(group);
    }
    return QString();
}
} // namespace

void TestInterruptions::memoryLimit_data()
{
    QTest::addColumn<bool>("cgroup");
    QTest::newRow("address space") << false;
    QTest::newRow("memory cgroup") << true;
}

void TestInterruptions::memoryLimit()
{
    QFETCH(bool, cgroup);
    constexpr qint64 Allowed = 64 * MiB;
    QString group;
    std::unique_ptr<QTemporaryDir> disk;
    QString file = m_dir->filePath(QStringLiteral("limited.bin"));
    if (cgroup) {
        // A file in memory would count against the group; on a disk its cache can go.
        group = makeMemoryGroup(Allowed);
        if (group.isEmpty())
            QSKIP("no memory cgroup can be made here");
        disk = std::make_unique<QTemporaryDir>(QStringLiteral("/var/tmp/bravik-limit-XXXXXX"));
        QVERIFY(disk->isValid());
        file = disk->filePath(QStringLiteral("limited.bin"));
    } else {
#ifdef BRAVIK_UNDER_SANITIZER
        QSKIP("the sanitizer reserves more address space than any limit leaves; the memory "
              "cgroup row and the plain build check this");
#endif
    }
    const auto removeGroup = qScopeGuard([&] {
        if (!group.isEmpty())
            QDir().rmdir(group);
    });
    const QString folder = QFileInfo(file).absolutePath();
    QVERIFY(writeRandom(file, 192 * MiB));
    const QStringList names = allNames(folder);
    const QByteArray plain = fileHash(file);
    for (const bool decode : {false, true}) {
        const QByteArray before = fileHash(file);
        // The child may take 64 MiB beyond what it has: less than the file.
        const pid_t pid = startChild(file, decode, [&] {
            if (cgroup) {
                QFile procs(group + QStringLiteral("/cgroup.procs"));
                if (!procs.open(QIODevice::WriteOnly) ||
                    procs.write(QByteArray::number(::getpid())) <= 0 || !procs.flush())
                    ::_exit(3);
                return;
            }
            QFile status(QStringLiteral("/proc/self/status"));
            qint64 used = 0;
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmSize:"))
                        used = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
            }
            if (used <= 0)
                ::_exit(3);
            const rlimit limit{rlim_t(used + Allowed), rlim_t(used + Allowed)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(3);
        });
        const int status = waitFor(pid);
        QVERIFY2(WIFEXITED(status), "the run under the limit was ended by a signal");
        QVERIFY2(WEXITSTATUS(status) != 3, "the limit could not be set");
        // Pieces, not the whole file: the run fits in the limit.
        QCOMPARE(WEXITSTATUS(status), 0);
        const QByteArray now = fileHash(file);
        QVERIFY(now != before);
        QVERIFY(!decode || now == plain);
        QCOMPARE(allNames(folder), names);
    }
    QFile::remove(file);
}

#endif

QTEST_GUILESS_MAIN(TestInterruptions)
#include "test_interruptions.moc"
