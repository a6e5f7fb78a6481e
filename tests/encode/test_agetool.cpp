// Files that the real age tool (Debian's age) reads from us and writes for us: we encode and
// "age -d" decodes, "age -p" encodes and we decode, binary and armoured ("age -a"). age reads
// a passphrase only from a terminal, so it runs on a pseudo-terminal here.
#include "AgeStreams.h"
#include "encode/AgeFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace AgeStreams;

namespace
{
struct Run {
    int exitCode = -1;
    QByteArray terminal; // what age wrote to the terminal
};

#ifndef Q_OS_WIN
// Runs age with arguments on a terminal of its own and answers each passphrase prompt.
Run runAge(const QString& age, const QStringList& arguments, const QByteArray& passphrase)
{
    QList<QByteArray> args{QFile::encodeName(age)};
    for (const QString& a : arguments)
        args.append(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Run run;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int answered = 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break; // age closed its terminal: it has ended
            run.terminal.append(buffer, n);
            for (; answered < run.terminal.count("passphrase"); ++answered) {
                const QByteArray line = passphrase + "\n";
                if (write(terminal, line.constData(), size_t(line.size())) != line.size())
                    break;
            }
        } else if (timer.elapsed() > 120000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QByteArray randomPlain(qsizetype n)
{
    return Age::randomBytes(int(n));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}
#endif
} // namespace

class TestAgeTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void weEncodeAgeDecodes_data() { sizes(false); }
    void weEncodeAgeDecodes();
    void ageEncodesWeDecode_data();
    void ageEncodesWeDecode();

private:
    void sizes(bool armoured);
    QString m_age;
    QTemporaryDir m_dir;
};

void TestAgeTool::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("age runs on Linux's pseudo-terminals here; under Windows the other age tests stand "
          "for these");
#else
    QVERIFY(Age::cryptoReady());
    m_age = QStandardPaths::findExecutable(QStringLiteral("age"));
    if (m_age.isEmpty())
        QSKIP("no age tool here: ./build.sh test installs Debian's age");
    QVERIFY(m_dir.isValid());
#endif
}

// We write binary files only; age reads armour from us too, so only its own armour is tried.
void TestAgeTool::sizes(bool armoured)
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("armoured");
    QTest::newRow("empty") << qsizetype(0) << false;
    QTest::newRow("one chunk exactly") << qsizetype(Age::ChunkSize) << false;
    QTest::newRow("three MiB and a bit") << qsizetype((3 << 20) + 12345) << false;
    if (armoured)
        QTest::newRow("armoured, odd size") << qsizetype(200001) << true;
}

void TestAgeTool::weEncodeAgeDecodes()
{
#ifndef Q_OS_WIN
    QFETCH(qsizetype, size);
    const QByteArray plain = randomPlain(size);
    const QString encoded = m_dir.filePath(QStringLiteral("ours.age"));
    const QString out = m_dir.filePath(QStringLiteral("by-age"));
    QFile::remove(out);
    {
        QFile f(encoded);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        MemoryInput in(plain);
        Age::DeviceOutput sink(f);
        QVERIFY(Age::encode(in, sink, QStringLiteral("pass w\u00f6rd"), {}));
    }
    const Run run = runAge(m_age, {QStringLiteral("-d"), QStringLiteral("-o"), out, encoded},
                           QStringLiteral("pass w\u00f6rd").toUtf8());
    QVERIFY2(run.exitCode == 0, run.terminal.constData());
    // age opens its output at its first byte: an empty file's leaves none.
    QVERIFY((plain.isEmpty() && !QFile::exists(out)) || readAll(out) == plain);
    // age checks what it decodes: another passphrase is refused.
    QFile::remove(out);
    const Run wrong =
        runAge(m_age, {QStringLiteral("-d"), QStringLiteral("-o"), out, encoded}, "pass word");
    QVERIFY2(wrong.exitCode != 0, wrong.terminal.constData());
#endif
}

void TestAgeTool::ageEncodesWeDecode_data()
{
    sizes(true);
}

void TestAgeTool::ageEncodesWeDecode()
{
#ifndef Q_OS_WIN
    QFETCH(qsizetype, size);
    QFETCH(bool, armoured);
    const QByteArray plain = randomPlain(size);
    const QString input = m_dir.filePath(QStringLiteral("plain"));
    const QString encoded = m_dir.filePath(QStringLiteral("theirs.age"));
    QFile::remove(encoded);
    {
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(plain), plain.size());
    }
    QStringList args{QStringLiteral("-p"), QStringLiteral("-o"), encoded, input};
    if (armoured)
        args.prepend(QStringLiteral("-a"));
    const QByteArray passphrase = QStringLiteral("\u00e5ge p\u00e4ss").toUtf8();
    const Run run = runAge(m_age, args, passphrase);
    QVERIFY2(run.exitCode == 0, run.terminal.constData());
    const QByteArray file = readAll(encoded);
    QCOMPARE(file.startsWith("-----BEGIN AGE ENCRYPTED FILE-----"), armoured);
    const Decoded back = decoded(file, QString::fromUtf8(passphrase), 8191);
    QCOMPARE(Age::failureName(back.result.failure), "none");
    QVERIFY(back.plain == plain);
    QCOMPARE(decoded(file, QStringLiteral("\u00e5ge pass")).result.failure,
             Age::Failure::WrongPassword);
#endif
}

QTEST_GUILESS_MAIN(TestAgeTool)
#include "test_agetool.moc"
