#include "TestFiles.h"
#include "encode/EncodedFile.h"
#include "encode/Module1.h"
#include "platform/FileCalls.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using Encoded::HeaderState;
using Op = Files::Faults::Op;
Q_DECLARE_METATYPE(Encoded::HeaderState)

using TestFiles::randomBytes;

namespace
{
// What a plain content becomes under a password, built from the cipher in memory.
QByteArray encodedForm(const QByteArray& plain, const QByteArray& password)
{
    const QByteArray saved = Encoded::password();
    Encoded::password() = password;
    QByteArray content = plain;
    Encoded::Process(content);
    Encoded::password() = saved;
    return Encoded::Signature + PasswordDigest(password) + "\r\n" + content;
}

// Every name in a folder, hidden ones included, so that a left-over temporary file shows.
QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 inode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
}

// Writes to a file on the given folder's file system until no byte more fits.
bool fillUp(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), block.size()) == block.size()) {
    }
    while (::write(fd, "f", 1) == 1) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// A plain text of ten pieces of 256 KiB, so that reading and writing take several steps.
const QByteArray bigPlain = randomBytes(5 * 512 * 1024, 21);
} // namespace

class TestEncodedFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerTest_data();
    void headerTest();
    void passwordCheck_data();
    void passwordCheck();
    void roundTrip_data();
    void roundTrip();
    void encodingIsRepeatable();
    void fileKeepsItsPlace();
    void shortAndPlainFilesOnDecode_data();
    void shortAndPlainFilesOnDecode();
    void encipherFailures_data();
    void encipherFailures();
    void decipherFailures_data();
    void decipherFailures();
    void readOnlyFile();
    void fileGoneAfterHeaderTest();
    void fullDisk();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void put(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray get(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

void TestEncodedFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestEncodedFile::cleanup()
{
    Files::Faults::reset();
    Encoded::password().clear();
    Encoded::headerBuffer().clear();
    m_dir.reset();
}

void TestEncodedFile::headerTest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<HeaderState>("state");
    QTest::addColumn<QByteArray>("buffer");
    const QByteArray before("left from before");
    const QByteArray header = Encoded::Signature + QByteArray("0123ABCD\r\n");
    QTest::newRow("empty path") << "none" << QByteArray() << HeaderState::NoFile << before;
    QTest::newRow("missing") << "missing" << QByteArray() << HeaderState::NoFile << before;
    QTest::newRow("folder") << "folder" << QByteArray() << HeaderState::NoFile << before;
    QTest::newRow("hidden file") << "hidden" << header << HeaderState::NoFile << before;
    QTest::newRow("unreadable file")
        << "unreadable" << header << HeaderState::Plain << QByteArray(16, ' ');
    QTest::newRow("empty file") << "file" << QByteArray() << HeaderState::Plain
                                << QByteArray(16, ' ');
    QTest::newRow("short plain") << "file" << QByteArray("abc") << HeaderState::Plain
                                 << QByteArray("abc             ");
    QTest::newRow("seven bytes of signature")
        << "file" << QByteArray("[tovrin") << HeaderState::Plain << QByteArray("[tovrin         ");
    QTest::newRow("signature only") << "file" << QByteArray("[tovrin]") << HeaderState::Encoded
                                    << QByteArray("[tovrin]        ");
    QTest::newRow("15 bytes with signature")
        << "file" << QByteArray("[tovrin]0123ABC") << HeaderState::Encoded
        << QByteArray("[tovrin]0123ABC ");
    QTest::newRow("signature in capitals") << "file" << QByteArray("[TOVRIN]0123ABCD\r\nxyz")
                                           << HeaderState::Plain << QByteArray("[TOVRIN]0123ABCD");
    QTest::newRow("signature at byte 2") << "file" << QByteArray(" [tovrin]0123ABCD\r\n")
                                         << HeaderState::Plain << QByteArray(" [tovrin]0123ABC");
    QTest::newRow("encoded file") << "file" << header + "content" << HeaderState::Encoded
                                  << header.left(16);
    QTest::newRow("plain file that begins with the signature")
        << "file" << QByteArray("[tovrin] is a word") << HeaderState::Encoded
        << QByteArray("[tovrin] is a wo");
}

void TestEncodedFile::headerTest()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(HeaderState, state);
    QFETCH(QByteArray, buffer);
    Encoded::headerBuffer() = "left from before";
    QString target;
    if (kind == "file" || kind == "unreadable") {
        put("subject.bin", content);
        target = path("subject.bin");
        if (kind == "unreadable")
            Files::Faults::failAt(Op::ReadAll);
    } else if (kind == "missing") {
        target = path("absent.bin");
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        target = path("folder");
    } else if (kind == "hidden") {
        put(".hidden", content);
        target = path(".hidden");
    }
    QCOMPARE(Encoded::headerTest(target), state);
    QCOMPARE(Encoded::headerBuffer(), buffer);
    QVERIFY(kind != "missing" || !QFile::exists(target));
}

void TestEncodedFile::passwordCheck_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("passes");
    const QByteArray digest = PasswordDigest("secret");
    const QByteArray encoded = encodedForm("some content", "secret");
    QTest::newRow("right password") << encoded << QByteArray("secret") << true;
    QTest::newRow("wrong password") << encoded << QByteArray("Secret") << false;
    QTest::newRow("empty password") << encoded << QByteArray() << false;
    QTest::newRow("16 bytes, no line break")
        << Encoded::Signature + digest << QByteArray("secret") << true;
    QTest::newRow("15 bytes") << Encoded::Signature + digest.left(7) << QByteArray("secret")
                              << false;
    QTest::newRow("signature only, empty password")
        << QByteArray(Encoded::Signature) << QByteArray() << false;
    QTest::newRow("digest in small letters") // FDD7A678 has letters
        << Encoded::Signature + digest.toLower() + "\r\n"
        << QByteArray("secret") << false;
    QTest::newRow("digest one byte late")
        << Encoded::Signature + (" " + digest) << QByteArray("secret") << false;
}

void TestEncodedFile::passwordCheck()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, password);
    QFETCH(bool, passes);
    put("check.bin", content);
    QCOMPARE(Encoded::headerTest(path("check.bin")), HeaderState::Encoded);
    Encoded::password() = password;
    QCOMPARE(Encoded::passwordCheck(), passes);
}

void TestEncodedFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("password");
    QByteArray every;
    for (int c = 0; c < 256; ++c)
        every.append(char(c));
    QTest::newRow("empty file") << QByteArray() << QByteArray("secret");
    QTest::newRow("one letter") << QByteArray("x") << QByteArray("a");
    QTest::newRow("text with line breaks")
        << QByteArray("First line\r\nSecond [line]?\r\n") << QByteArray("Bravik  2000");
    QTest::newRow("every byte, repeated") << every.repeated(40) << QByteArray("p6");
    QTest::newRow("several pieces") << bigPlain << QByteArray("secret");
}

void TestEncodedFile::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, password);
    put("doc.bin", plain);
    const QString file = path("doc.bin");
    QCOMPARE(Encoded::headerTest(file), HeaderState::Plain);
    Encoded::password() = password;
    QString error;
    QVERIFY2(Encoded::Encipher(file, &error), qPrintable(error));

    const QByteArray encoded = get("doc.bin");
    QCOMPARE(encoded.size(), plain.size() + 18);
    QCOMPARE(encoded, encodedForm(plain, password));
    QCOMPARE(encoded.left(18), Encoded::Signature + PasswordDigest(password) + "\r\n");
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char c = plain.at(i);
        const bool symbol =
            (c >= '0' && c <= '9') || (c >= '?' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!symbol && encoded.at(18 + i) != c)
            QFAIL(qPrintable(QStringLiteral("byte %1 outside the alphabet changed").arg(i)));
    }
    QCOMPARE(Encoded::headerTest(file), HeaderState::Encoded);
    QVERIFY(Encoded::passwordCheck());

    QVERIFY2(Encoded::Decipher(file, &error), qPrintable(error));
    QCOMPARE(get("doc.bin"), plain);
    QCOMPARE(Encoded::headerTest(file), HeaderState::Plain);
    QCOMPARE(allNames(m_dir->path()), QStringList({"doc.bin"}));
}

void TestEncodedFile::encodingIsRepeatable()
{
    put("again.bin", bigPlain.left(100000));
    Encoded::password() = "repeat";
    QString error;
    QVERIFY(Encoded::Encipher(path("again.bin"), &error));
    const QByteArray first = get("again.bin");
    QVERIFY(Encoded::Decipher(path("again.bin"), &error));
    QVERIFY(Encoded::Encipher(path("again.bin"), &error));
    QCOMPARE(get("again.bin"), first);
}

void TestEncodedFile::fileKeepsItsPlace()
{
    put("real.txt", "The plain content");
    const QString real = path("real.txt");
    const QString link = path("link.txt");
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0604), 0);
    QVERIFY(QFile::link(real, link));
    const QString second = path("second.txt");
    QCOMPARE(::link(QFile::encodeName(real).constData(), QFile::encodeName(second).constData()), 0);
    Encoded::password() = "secret";
    QString error;

    // Encoding rewrites the very file in place.
    const qint64 before = inode(real);
    QVERIFY2(Encoded::Encipher(link, &error), qPrintable(error));
    QCOMPARE(inode(real), before);
    QCOMPARE(get("real.txt"), encodedForm("The plain content", "secret"));
    QCOMPARE(get("second.txt"), get("real.txt")); // one file, two names

    // Decoding puts a new file in its place: same name, same mode, the symbolic link still
    // a link.
    QVERIFY2(Encoded::Decipher(link, &error), qPrintable(error));
    QCOMPARE(get("real.txt"), QByteArray("The plain content"));
    QVERIFY(QFileInfo(link).isSymLink());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0604);
    // A second hard link still names the old, encoded file.
    QCOMPARE(get("second.txt"), encodedForm("The plain content", "secret"));
    QCOMPARE(allNames(m_dir->path()), QStringList({"link.txt", "real.txt", "second.txt"}));
}

void TestEncodedFile::shortAndPlainFilesOnDecode_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("decodes");
    const QByteArray digest = PasswordDigest("secret");
    QTest::newRow("16 bytes") << Encoded::Signature + digest << true;
    QTest::newRow("17 bytes") << Encoded::Signature + digest + "\r" << true;
    QTest::newRow("18 bytes") << Encoded::Signature + digest + "\r\n" << true;
    QTest::newRow("15 bytes") << Encoded::Signature + digest.left(7) << false;
    QTest::newRow("plain") << QByteArray("just some plain text") << false;
}

void TestEncodedFile::shortAndPlainFilesOnDecode()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, decodes);
    put("short.bin", content);
    Encoded::password() = "secret";
    QString error;
    QCOMPARE(Encoded::Decipher(path("short.bin"), &error), decodes);
    // A cut-short header has nothing behind it: the plain file is empty.
    QCOMPARE(get("short.bin"), decodes ? QByteArray("") : content);
    QVERIFY(decodes || error.contains(QStringLiteral("not an encoded file")));
}

void TestEncodedFile::encipherFailures_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("op2");
    QTest::addColumn<int>("nth2");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("says");
    const int none = -1;
    // The steps in order, for a content of ten pieces: open; seek to the end and write 18
    // bytes there; seek to 0; for each piece: read, seek back, write; write the last 18 bytes;
    // flush; close. When that fails: seek to 0, write the original, cut to its length, flush.
    QTest::newRow("open") << int(Op::Open) << 1 << none << 0 << "plain"
                          << "could not be opened";
    QTest::newRow("seek to the end") << int(Op::Seek) << 1 << none << 0 << "plain"
                                     << "no room";
    QTest::newRow("making room") << int(Op::Write) << 1 << none << 0 << "plain"
                                 << "no room";
    QTest::newRow("making room, then cutting back")
        << int(Op::Write) << 1 << int(Op::Resize) << 1 << "nine bytes more"
        << "were left at its end";
    QTest::newRow("seek to the start") << int(Op::Seek) << 2 << none << 0 << "plain"
                                       << "writing it failed";
    QTest::newRow("first read") << int(Op::Read) << 1 << none << 0 << "plain"
                                << "could not be read";
    QTest::newRow("sixth read") << int(Op::Read) << 6 << none << 0 << "plain"
                                << "could not be read";
    QTest::newRow("seek back for the third piece") << int(Op::Seek) << 5 << none << 0 << "plain"
                                                   << "writing it failed";
    QTest::newRow("first piece, half-way") << int(Op::Write) << 2 << none << 0 << "plain"
                                           << "writing it failed";
    QTest::newRow("sixth piece, half-way") << int(Op::Write) << 7 << none << 0 << "plain"
                                           << "writing it failed";
    QTest::newRow("last 18 bytes") << int(Op::Write) << 12 << none << 0 << "plain"
                                   << "writing it failed";
    QTest::newRow("flush") << int(Op::Flush) << 1 << none << 0 << "plain"
                           << "writing it failed";
    QTest::newRow("sixth piece, then cutting back")
        << int(Op::Write) << 7 << int(Op::Resize) << 1 << "damaged"
        << "could not be written back";
    QTest::newRow("flush, then cutting back")
        << int(Op::Flush) << 1 << int(Op::Resize) << 1 << "damaged"
        << "could not be written back";
    QTest::newRow("close") << int(Op::Close) << 1 << none << 0 << "encoded"
                           << "closing it failed";
}

void TestEncodedFile::encipherFailures()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(int, op2);
    QFETCH(int, nth2);
    QFETCH(QString, after);
    QFETCH(QString, says);
    put("victim.bin", bigPlain);
    Encoded::password() = "secret";
    Files::Faults::failAt(Op(op), nth);
    if (op2 >= 0)
        Files::Faults::failAt(Op(op2), nth2);
    QString error;
    QVERIFY(!Encoded::Encipher(path("victim.bin"), &error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path("victim.bin"))), qPrintable(error));
    const QByteArray now = get("victim.bin");
    if (after == "plain") {
        QCOMPARE(now.size(), bigPlain.size());
        QVERIFY(now == bigPlain);
        QVERIFY(error.startsWith("Could not encode") && error.contains("left as it was"));
    } else if (after == "nine bytes more") {
        // Two faults in a row: the half-written 18 bytes stay behind the untouched content.
        QCOMPARE(now.size(), bigPlain.size() + 9);
        QVERIFY(now.left(bigPlain.size()) == bigPlain);
    } else if (after == "encoded") {
        QVERIFY(now == encodedForm(bigPlain, "secret"));
    } else {
        QVERIFY(!error.contains("left as it was"));
    }
    QCOMPARE(allNames(m_dir->path()), QStringList({"victim.bin"}));
}

void TestEncodedFile::decipherFailures_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("says");
    // The steps in order: open, read the header, open the new file beside it and set room
    // aside, read and write the pieces, flush the new file, put it in the old one's place.
    QTest::newRow("open") << int(Op::Open) << 1 << "could not be opened";
    QTest::newRow("reading the header") << int(Op::Read) << 1 << "could not be read";
    QTest::newRow("new file") << int(Op::Open) << 2 << "could not be written";
    QTest::newRow("room for it") << int(Op::Resize) << 1 << "no room";
    QTest::newRow("first piece read") << int(Op::Read) << 2 << "could not be read";
    QTest::newRow("later piece read") << int(Op::Read) << 3 << "could not be read";
    QTest::newRow("first piece written") << int(Op::Write) << 1 << "could not be written";
    QTest::newRow("later piece written") << int(Op::Write) << 2 << "could not be written";
    QTest::newRow("flush") << int(Op::Flush) << 1 << "could not be written";
    QTest::newRow("rename") << int(Op::Rename) << 1 << "could not be written";
}

void TestEncodedFile::decipherFailures()
{
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(QString, says);
    const QByteArray encoded = encodedForm(bigPlain, "secret");
    put("victim.bin", encoded);
    Encoded::password() = "secret";
    Files::Faults::failAt(Op(op), nth);
    QString error;
    QVERIFY(!Encoded::Decipher(path("victim.bin"), &error));
    QVERIFY2(error.startsWith("Could not decode") && error.contains(says), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path("victim.bin"))), qPrintable(error));
    QVERIFY(get("victim.bin") == encoded);
    QCOMPARE(allNames(m_dir->path()), QStringList({"victim.bin"}));
}

void TestEncodedFile::readOnlyFile()
{
    const QByteArray encoded = encodedForm("locked", "secret");
    put("plain.bin", "locked");
    put("encoded.bin", encoded);
    for (const char* name : {"plain.bin", "encoded.bin"})
        QVERIFY(QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Encoded::password() = "secret";
    QString error;
    QVERIFY(!Encoded::Encipher(path("plain.bin"), &error));
    QVERIFY2(error.contains("read-only"), qPrintable(error));
    QVERIFY(!Encoded::Decipher(path("encoded.bin"), &error));
    QVERIFY2(error.contains("read-only"), qPrintable(error));
    QCOMPARE(get("plain.bin"), QByteArray("locked"));
    QCOMPARE(get("encoded.bin"), encoded);
}

void TestEncodedFile::fileGoneAfterHeaderTest()
{
    Encoded::password() = "secret";
    QString error;
    put("plain.bin", "soon gone");
    QCOMPARE(Encoded::headerTest(path("plain.bin")), HeaderState::Plain);
    QVERIFY(QFile::remove(path("plain.bin")));
    QVERIFY(!Encoded::Encipher(path("plain.bin"), &error));
    QVERIFY2(error.contains("no longer exists"), qPrintable(error));
    QVERIFY(!QFile::exists(path("plain.bin"))); // not created afresh

    put("encoded.bin", encodedForm("soon gone", "secret"));
    QCOMPARE(Encoded::headerTest(path("encoded.bin")), HeaderState::Encoded);
    QVERIFY(QFile::remove(path("encoded.bin")));
    QVERIFY(!Encoded::Decipher(path("encoded.bin"), &error));
    QVERIFY2(error.contains("no longer exists"), qPrintable(error));
    QVERIFY(!QFile::exists(path("encoded.bin")));

    // Swapped for a plain file between the check and the decode: left alone.
    put("swapped.bin", encodedForm("first", "secret"));
    QCOMPARE(Encoded::headerTest(path("swapped.bin")), HeaderState::Encoded);
    QVERIFY(Encoded::passwordCheck());
    put("swapped.bin", "a plain file now");
    QVERIFY(!Encoded::Decipher(path("swapped.bin"), &error));
    QCOMPARE(get("swapped.bin"), QByteArray("a plain file now"));
}

void TestEncodedFile::fullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system for the full-disk case needs the superuser");
    const QString mountPoint = path("small");
    QVERIFY(QDir(m_dir->path()).mkdir("small"));
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); the full-disk case "
                                        "is not checked")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
    const QString file = mountPoint + "/data.bin";
    const QString filler = mountPoint + "/filler";
    // Exactly two pages: the 18 more bytes need a third one.
    const QByteArray plain = randomBytes(8192, 33);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(plain), plain.size());
    }
    Encoded::password() = "secret";
    QString error;
    QVERIFY(fillUp(filler));
    QVERIFY(!Encoded::Encipher(file, &error));
    QVERIFY2(error.contains("no room"), qPrintable(error));
    QByteArray now;
    QVERIFY(Files::readAll(file, now));
    QVERIFY(now == plain);

    QVERIFY(QFile::remove(filler));
    QVERIFY2(Encoded::Encipher(file, &error), qPrintable(error));
    const QByteArray encoded = encodedForm(plain, "secret");
    QVERIFY(Files::readAll(file, now));
    QVERIFY(now == encoded);

    // No room for the plain content beside the encoded file.
    QVERIFY(fillUp(filler));
    QVERIFY(!Encoded::Decipher(file, &error));
    QVERIFY2(error.contains("no room"), qPrintable(error));
    QVERIFY(Files::readAll(file, now));
    QVERIFY(now == encoded);
    QCOMPARE(allNames(mountPoint), QStringList({"data.bin", "filler"}));

    QVERIFY(QFile::remove(filler));
    QVERIFY2(Encoded::Decipher(file, &error), qPrintable(error));
    QVERIFY(Files::readAll(file, now));
    QVERIFY(now == plain);
}

QTEST_GUILESS_MAIN(TestEncodedFile)
#include "test_encodedfile.moc"
