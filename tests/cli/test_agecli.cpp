// The command line's encode and decode with files of the age format: what it encodes the real
// age tool decodes, what "age -p" writes it decodes, and every kind of age file it must refuse
// is refused in one line with the file left as it was.
#include "AgeStreams.h"
#include "AgeTool.h"
#include "BuiltProgram.h"
#include "TestFiles.h"
#include "encode/AgeFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

using BuiltProgram::Ran;

// The program as a shell starts it, with no display and no console to type a password on.
Ran run(const QStringList& args, const QString& folder)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A display or platform variable inherited from the developer's session would let the program
    // reach a desktop, so the three are taken out of a copy of the environment. The test's own
    // environment stays as it is.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    // The null device gives end of file at once, so a run cannot sit waiting for typed input. The
    // tests therefore hand over the password with --password-file.
    p.setStandardInputFile(QProcess::nullDevice());
    return BuiltProgram::run(p, args);
}

// The names in a folder with their bytes: a refused decode leaves no file of its own behind.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> all;
    // Hidden files are listed too, so a temporary file whose name starts with a dot would show as
    // a difference. Subfolders are not entered, which is why the bare file name is enough as a
    // key.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(QFileInfo(path).fileName(), readFile(path));
    }
    return all;
}

// A hex escape takes in every hex digit that follows it. Here an s and an r follow, which are
// none; a letter from a to f in that place would change the byte.
const QByteArray Password = "p\xc3\xa4ss w\xc3\xb6rd"; // UTF-8, as the password file holds it

} // namespace

// Qt Test calls initTestCase once, then for each test function its _data function, and around each
// row init and cleanup. The work folder therefore does not exist yet while a _data function runs,
// and each row starts with a fresh one that holds just the password file.
class TestAgeCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void weEncodeAgeDecodes_data();
    void weEncodeAgeDecodes();
    void ageEncodesWeDecode_data();
    void ageEncodesWeDecode();
    void refusals_data();
    void refusals();

private:
    // work({}) gives the folder itself, with a slash at its end; the tests pass it as the folder
    // to run in, so the bare names in the arguments resolve there.
    QString work(const QString& name) const { return m_dir.filePath("work/" + name); }
    QTemporaryDir m_dir;
    // Empty when no age tool was found; the two tests that need it then skip, and the refusals run
    // all the same.
    QString m_age;
};

void TestAgeCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checked here because refusals_data calls the Age functions itself. When initTestCase fails,
    // Qt Test runs none of the test functions.
    QVERIFY(Age::cryptoReady());
    QVERIFY2(QFileInfo(BuiltProgram::commandLine()).isExecutable(),
             qPrintable(BuiltProgram::commandLine()));
    m_age = AgeTool::find();
}

void TestAgeCli::init()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("work")));
    writeFile(work(QStringLiteral("pw")), Password + "\n");
}

void TestAgeCli::cleanup()
{
    QDir(m_dir.filePath(QStringLiteral("work"))).removeRecursively();
}

void TestAgeCli::weEncodeAgeDecodes_data()
{
    QTest::addColumn<qsizetype>("size");
    // A row's value must have exactly its column's type, hence the casts. The sizes lie around the
    // chunk border: nothing, a little, a full last chunk, and one byte that needs a second chunk.
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("one chunk exactly") << qsizetype(Age::ChunkSize);
    QTest::newRow("one chunk and a byte") << qsizetype(Age::ChunkSize + 1);
    // With age's chunks of 64 KiB this is 32 full chunks and a 33rd of 4321 bytes.
    QTest::newRow("two MiB and a bit") << qsizetype((2 << 20) + 4321);
}

void TestAgeCli::weEncodeAgeDecodes()
{
#ifdef Q_OS_WIN
    QSKIP("age runs on Linux's pseudo-terminals here; the refusals below run everywhere");
#else
    if (m_age.isEmpty())
        QSKIP("no age tool here: ./build.sh test installs Debian's age");
    QFETCH(qsizetype, size);
    const QByteArray plain = TestFiles::randomBytes(size, quint32(size));
    // The encode replaces data.bin in place, so the plain bytes stay in memory for the comparison
    // at the end.
    writeFile(work(QStringLiteral("data.bin")), plain);

    const Ran encoded = run({"encode", "data.bin", "--password-file", "pw"}, work({}));
    QVERIFY(encoded.ended);
    QCOMPARE(encoded.status, 0);
    QCOMPARE(encoded.err, QByteArray());
    const QByteArray file = readFile(work(QStringLiteral("data.bin")));
    // The blank after scrypt ends the stanza's type, so a longer type name that merely begins
    // alike would not match.
    QVERIFY(file.startsWith(QByteArray(Age::VersionLine) + "\n-> scrypt "));

    const QString out = work(QStringLiteral("by-age"));
    const AgeTool::Run decoded = AgeTool::run(
        m_age, {QStringLiteral("-d"), QStringLiteral("-o"), out, work(QStringLiteral("data.bin"))},
        Password);
    QVERIFY2(decoded.exitCode == 0, decoded.terminal.constData());
    // age opens its output at its first byte: an empty file's leaves none.
    if (plain.isEmpty())
        QVERIFY(!QFile::exists(out));
    else
        QVERIFY(readFile(out) == plain);
#endif
}

void TestAgeCli::ageEncodesWeDecode_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("armoured");
    // Two forms by three sizes make six rows. addRow is used because it formats the row's name,
    // where newRow takes a finished one.
    for (const bool armoured : {false, true}) {
        const char* how = armoured ? "armoured" : "binary";
        QTest::addRow("%s, empty", how) << qsizetype(0) << armoured;
        QTest::addRow("%s, two chunks exactly", how) << qsizetype(2 * Age::ChunkSize) << armoured;
        QTest::addRow("%s, a MiB and a bit", how) << qsizetype((1 << 20) + 777) << armoured;
    }
}

void TestAgeCli::ageEncodesWeDecode()
{
#ifdef Q_OS_WIN
    QSKIP("age runs on Linux's pseudo-terminals here; the refusals below run everywhere");
#else
    if (m_age.isEmpty())
        QSKIP("no age tool here: ./build.sh test installs Debian's age");
    QFETCH(qsizetype, size);
    QFETCH(bool, armoured);
    const QByteArray plain = TestFiles::randomBytes(size, quint32(size) + 1);
    writeFile(work(QStringLiteral("plain")), plain);
    QStringList args{QStringLiteral("-p"), QStringLiteral("-o"), work(QStringLiteral("data.age")),
                     work(QStringLiteral("plain"))};
    // The option goes to the front because age expects its options before the input file.
    if (armoured)
        args.prepend(QStringLiteral("-a"));
    const AgeTool::Run encoded = AgeTool::run(m_age, args, Password);
    QVERIFY2(encoded.exitCode == 0, encoded.terminal.constData());
    const QByteArray file = readFile(work(QStringLiteral("data.age")));
    // Compared both ways: without this check, an -a that had no effect would let the armoured rows
    // pass on binary files.
    QCOMPARE(file.startsWith(Age::ArmorBegin), armoured);

    // The same arguments serve both forms, so the program has to tell armoured from binary by the
    // content. The result replaces data.age under that name.
    const Ran decoded = run({"decode", "data.age", "--password-file", "pw"}, work({}));
    QVERIFY(decoded.ended);
    QCOMPARE(decoded.status, 0);
    QCOMPARE(decoded.err, QByteArray());
    QVERIFY(readFile(work(QStringLiteral("data.age"))) == plain);
#endif
}

void TestAgeCli::refusals_data()
{
    using namespace AgeStreams;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("passwordFile");
    QTest::addColumn<QString>("message"); // after "bravik2000: "

    // A file the program encoded itself, two chunks exactly, so that its last chunk is full and
    // a byte after it is data beyond the file rather than a bad tag.
    QTemporaryDir dir;
    // The rows are built before init has made the work folder, so the sample file is encoded in a
    // temporary folder of its own, which goes when this function returns. The rows keep the bytes.
    QVERIFY(dir.isValid());
    const QByteArray plain = TestFiles::randomBytes(2 * Age::ChunkSize, 11);
    writeFile(dir.filePath(QStringLiteral("coded.bin")), plain);
    writeFile(dir.filePath(QStringLiteral("pw")), Password + "\n");
    QCOMPARE(run({"encode", "coded.bin", "--password-file", "pw"}, dir.path()).status, 0);
    const QByteArray good = readFile(dir.filePath(QStringLiteral("coded.bin")));
    QVERIFY(good.startsWith(Age::VersionLine));
    // Offset of the first sealed chunk: the payload begins with its nonce, right behind the
    // header. The damage rows below count from here, and the next check proves the layout of two
    // full sealed chunks that they rely on.
    const qsizetype payload = headerLength(good) + Age::NonceSize;
    QCOMPARE(good.size(), payload + 2 * Age::SealedChunkSize);

    const QByteArray fileKey = Age::randomBytes(Age::FileKeySize);
    const QByteArray salt = Age::base64Encode(Age::randomBytes(Age::SaltSize));
    // A stanza the password really unwraps, so that only what is refused can refuse it.
    const QByteArray wrapped = Age::base64Encode(Age::sealWithZeroNonce(
        Age::scryptWrapKey(Password, Age::base64Decode(salt).value(), 10), fileKey));
    // The work factor in the text must be the 10 that the wrapping key was derived with, or the
    // password would not unwrap this stanza. It means 2^10 = 1024 rounds, which keeps the test
    // quick.
    const QByteArray scrypt = scryptStanza(salt, "10", wrapped);
    // Random bytes of the right length are enough: no row expects this stanza to be unwrapped.
    const QByteArray x25519 = "-> X25519 " + Age::base64Encode(Age::randomBytes(32)) + "\n" +
                              Age::base64Encode(Age::randomBytes(32)) + "\n";
    // Room for a nonce and 40 bytes that are no valid chunk. The rows that use it expect a refusal
    // of the header, so a decode that got as far as the payload would give another message.
    const QByteArray tail = Age::randomBytes(Age::NonceSize + 40);

    // Each refusal says why, and that nothing was lost.
    const auto refused = [](const QString& why) {
        return "Could not decode \"coded.bin\": " + why + ". The file has been left as it was.";
    };
    const auto damaged = [&](const char* what) {
        return refused(QStringLiteral("its encoded content is damaged or cut short (%1)")
                           .arg(QLatin1String(what)));
    };
    const auto header = [&](const char* what) {
        return refused(QStringLiteral("its age header is not valid (%1)").arg(QLatin1String(what)));
    };

    QTest::newRow("wrong password")
        << good << QByteArray("pass word\n")
        << QStringLiteral("coded.bin: Sorry, password incorrect for this file.");
    // The replacement works in place, hence the copy. The header's MAC no longer fits the changed
    // line, yet the message must name the version, so the version has to be judged first.
    QTest::newRow("version v2") << QByteArray(good).replace("org/v1", "org/v2") << Password
                                << refused(QStringLiteral(
                                       "it is an age file of a version other than v1, which this "
                                       "program cannot read"));
    // One above the limit of 22. The key was wrapped at 10, so the row also shows that the factor
    // is refused before a password is found wrong.
    QTest::newRow("work factor 23")
        << craftedHeader(scryptStanza(salt, "23", wrapped), fileKey) + tail << Password
        << refused(QStringLiteral(
               "the file asks for more work than age allows (a scrypt work factor above 22)"));
    QTest::newRow("X25519 beside scrypt")
        << craftedHeader(scrypt + x25519, fileKey) + tail << Password
        << header("a password stanza beside other stanzas");
    QTest::newRow("a second scrypt stanza")
        << craftedHeader(scrypt + scrypt, fileKey) + tail << Password
        << header("a password stanza beside other stanzas");
    // The 22 characters hold 132 bits, four more than a salt of 16 bytes fills. The B at the end
    // stands for 1 and sets one of the spare bits; with an A there the text would be canonical.
    QTest::newRow("salt in base64 not canonical")
        << craftedHeader(scryptStanza("AAAAAAAAAAAAAAAAAAAAAB", "10", wrapped), fileKey) + tail
        << Password << header("base64 that no encoder writes");
    {
        // The MAC's last character with an unused bit set: the same bytes in base64 no encoder
        // writes.
        QByteArray mac = good;
        // The header ends with a line feed, so the MAC's last character is the one before it. The
        // MAC's 32 bytes leave two spare bits in 43 characters, so that character's value is a
        // multiple of 4, such as E for 4. For each of those, the next character code is also the
        // next base64 value, as E becomes F, and adding 1 sets a spare bit.
        const qsizetype at = headerLength(good) - 2;
        mac[at] = char(mac[at] + 1);
        QTest::newRow("MAC in base64 not canonical")
            << mac << Password << header("base64 that no encoder writes");
    }
    QTest::newRow("for an age key")
        << craftedHeader(x25519, fileKey) + tail << Password
        << refused(QStringLiteral(
               "it is encoded for an age key, not a password: decrypt it with age -d -i KEYFILE"));
    {
        QByteArray flipped = good;
        // The changed bit lies in the second sealed chunk. The first one still checks, so the
        // refusal comes with part of the content already decoded, and the file must be unchanged
        // even then.
        flipped[payload + Age::SealedChunkSize + 100] ^= 0x01;
        QTest::newRow("payload damaged") << flipped << Password << damaged("a tag does not check");
    }
    // What remains is a whole chunk with a valid tag, but it was not sealed as the last one. That
    // is the sign by which a cut on a chunk border is noticed.
    QTest::newRow("payload cut after a chunk")
        << good.left(payload + Age::SealedChunkSize) << Password
        << damaged("it ends before its last chunk");
    QTest::newRow("payload cut inside its last chunk")
        << good.left(good.size() - 1) << Password << damaged("a tag does not check");
    QTest::newRow("payload extended by a byte")
        << good + "x" << Password << damaged("data follows its last chunk");
}

void TestAgeCli::refusals()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, passwordFile);
    QFETCH(QString, message);
    writeFile(work(QStringLiteral("coded.bin")), file);
    // Most rows give the bare password; the one that brings its own line end keeps it.
    writeFile(work(QStringLiteral("pw")),
              passwordFile.endsWith('\n') ? passwordFile : passwordFile + "\n");
    // Taken after both files are written, so the comparison at the end covers the password file
    // and any new file as well as coded.bin.
    const QMap<QString, QByteArray> before = contents(work({}));

    const Ran o = run({"decode", "coded.bin", "--password-file", "pw"}, work({}));
    QVERIFY(o.ended);
    QCOMPARE(o.status, 1);
    QCOMPARE(QString::fromUtf8(o.err), "bravik2000: " + message + "\n");
    QCOMPARE(o.out, QByteArray());
    QVERIFY(contents(work({})) == before);
}

// The guiless main makes a QCoreApplication, so these tests need no display themselves.
QTEST_GUILESS_MAIN(TestAgeCli)
#include "test_agecli.moc"
