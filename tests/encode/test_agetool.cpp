// Files that the real age tool (Debian's age) reads from us and writes for us: we encode and
// "age -d" decodes, "age -p" encodes and we decode, binary and armoured ("age -a").
#include "AgeStreams.h"
#include "AgeTool.h"
#include "encode/AgeFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace AgeStreams;

namespace
{
#ifndef Q_OS_WIN
using AgeTool::Run;

QByteArray randomPlain(qsizetype n)
{
    return Age::randomBytes(int(n));
}

QByteArray readAll(const QString& path)
{
    // The marker keeps a missing file from passing as an empty one, so comparing it with an empty
    // plaintext fails.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}
#endif
} // namespace

// initTestCase() finds the tool first; a skip there skips both round trips too. Each round trip
// then runs once per row that sizes() adds.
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
    // Shared by all rows, which reuse the same file names in it, so each test removes the earlier
    // output before it runs age.
    QTemporaryDir m_dir;
};

void TestAgeTool::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("age runs on Linux's pseudo-terminals here; under Windows the other age tests stand "
          "for these");
#else
    QVERIFY(Age::cryptoReady());
    m_age = AgeTool::find();
    if (m_age.isEmpty())
        QSKIP("no age tool here: ./build.sh test installs Debian's age");
    QVERIFY(m_dir.isValid());
#endif
}

// We write binary files only; age reads armour from us too, so only its own armour is tried.
void TestAgeTool::sizes(bool armoured)
{
    // The column names and types must match the QFETCH lines in the tests.
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("armoured");
    QTest::newRow("empty") << qsizetype(0) << false;
    QTest::newRow("one chunk exactly") << qsizetype(Age::ChunkSize) << false;
    // 3145728 + 12345 = 3158073 bytes: many full chunks, then a partial last one.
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
    // What an earlier row left here could otherwise be taken for this run's output.
    QFile::remove(out);
    {
        // The block ends before age starts, so that f is closed and its buffered bytes are on
        // disk.
        QFile f(encoded);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        MemoryInput in(plain);
        Age::DeviceOutput sink(f);
        QVERIFY(Age::encode(in, sink, QStringLiteral("pass w\u00f6rd"), {}));
    }
    const Run run = AgeTool::run(m_age, {QStringLiteral("-d"), QStringLiteral("-o"), out, encoded},
                                 QStringLiteral("pass w\u00f6rd").toUtf8());
    QVERIFY2(run.exitCode == 0, run.terminal.constData());
    // age opens its output at its first byte: an empty file's leaves none.
    QVERIFY((plain.isEmpty() && !QFile::exists(out)) || readAll(out) == plain);
    // age checks what it decodes: another passphrase is refused.
    QFile::remove(out);
    const Run wrong = AgeTool::run(
        m_age, {QStringLiteral("-d"), QStringLiteral("-o"), out, encoded}, "pass word");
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
    // Prepended, not appended: age's options have to come before the input path.
    if (armoured)
        args.prepend(QStringLiteral("-a"));
    const QByteArray passphrase = QStringLiteral("\u00e5ge p\u00e4ss").toUtf8();
    const Run run = AgeTool::run(m_age, args, passphrase);
    QVERIFY2(run.exitCode == 0, run.terminal.constData());
    const QByteArray file = readAll(encoded);
    // Checked both ways: the armour header must be there with -a and absent without it.
    QCOMPARE(file.startsWith("-----BEGIN AGE ENCRYPTED FILE-----"), armoured);
    const Decoded back = decoded(file, QString::fromUtf8(passphrase), 8191);
    // Compared by name so that a mismatch prints which failure it was.
    QCOMPARE(Age::failureName(back.result.failure), "none");
    QVERIFY(back.plain == plain);
    QCOMPARE(decoded(file, QStringLiteral("\u00e5ge pass")).result.failure,
             Age::Failure::WrongPassword);
#endif
}

QTEST_GUILESS_MAIN(TestAgeTool)
#include "test_agetool.moc"
