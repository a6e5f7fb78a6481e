/*
 * Runs encoding and decoding on real files in a temporary folder and checks the bytes on disk, the
 * kind or wording of a failure and the names left in the folder. In the usual path put writes a
 * file, EncodeCalls, ageCall or Encoded acts on it, and get and allNames show what is there
 * afterwards. Expected 1.26 contents come from encodedForm, which builds them in memory. Failures
 * are made by arming Files::Faults for a path before the call; that state outlives a test, so
 * cleanup resets it. A failed call must leave the old content, unless the new one already has its
 * name.
 */
#include "AgeStreams.h"
#include "EncodeCalls.h"
#include "TestFiles.h"
#include "encode/EncodeJob.h"
#include "encode/EncodedFile.h"
#include "encode/Module1.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>

using Encoded::HeaderState;
using Op = Files::Faults::Op;
// The data tables carry these two enums as columns, which needs them known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(Encoded::HeaderState)
Q_DECLARE_METATYPE(Encoded::Format)

using TestFiles::randomBytes;

namespace
{
// What a plain content becomes under a password, built from the cipher in memory.
QByteArray encodedForm(const QByteArray& plain, const QByteArray& password)
{
    // Works on a copy because Process changes its argument in place. The header in front is never
    // ciphered: eight bytes of signature, eight of digest and the line end, 18 in all.
    QByteArray content = plain;
    Encoded::Process(content, password);
    return Encoded::Signature + PasswordDigest(password) + "\r\n" + content;
}

// Every name in a folder, hidden ones included, so that a left-over temporary file shows.
QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#ifdef Q_OS_UNIX
// Writes to a file on the given folder's file system until no byte more fits.
bool fillUp(const QString& path)
{
    // There is no O_TRUNC, so a file that exists already would be written over from its start and
    // not emptied first.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    // Whole blocks fill the disk quickly, but the first short write ends that loop with some bytes
    // perhaps still free. The single bytes of the second loop take up that rest.
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), block.size()) == block.size()) {
    }
    while (::write(fd, "f", 1) == 1) {
    }
    // errno is read before close, which may change it. Only ENOSPC counts as full; a write that
    // stopped for another reason makes the helper return false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}
#endif

// An encode or decode in the age format, as EncodeCalls words its failure.
bool ageCall(bool decode, const QString& file, const QString& password, QString* error)
{
    // The error text is set only on failure. After a success the caller's string keeps whatever it
    // held before.
    const Status done = decode ? Encoded::decode(file, password)
                               : Encoded::encode(file, password, Encoded::Format::Age);
    if (!done)
        *error = Encoded::failureText(
            decode ? Encoded::Direction::Decode : Encoded::Direction::Encode, done.error());
    return bool(done);
}

// A plain text of ten pieces of 256 KiB, so that reading and writing take several steps.
const QByteArray bigPlain = randomBytes(5 * 512 * 1024, 21);
} // namespace

// Qt Test calls init and cleanup around each row of a table, so no row sees the files of another.
// A slot whose name ends in _data supplies the rows for the slot it is named after.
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
    void fileKeepsItsAttributes();
    void shortAndPlainFilesOnDecode_data();
    void shortAndPlainFilesOnDecode();
    void failuresLeaveTheFile_data();
    void failuresLeaveTheFile();
    void folderFlushFailsAfterTheRename_data();
    void folderFlushFailsAfterTheRename();
    void callsNotOfferedAreSkipped_data();
    void callsNotOfferedAreSkipped();
    void longNames_data();
    void longNames();
    void encodedMeanwhileIsRefused();
    void encodeLooksAgain();
    void newVersionMeanwhileStays();
    void staleHeaderIsRefused();
    void readOnlyFile();
    void readOnlyFolder();
    void fileGoneAfterHeaderTest();
    void fullDisk();

private:
    // Owns the folder of the current row. Resetting the pointer deletes the folder with its
    // contents, so a path from path() is of no use after cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Writes into an existing file of that name and does not replace it. A failed check here
    // returns from put alone: the test is marked as failed, but the caller runs on.
    void put(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // The marker tells a file that cannot be opened from an empty one, which would also read as no
    // bytes.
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
    // cleanup also runs when a failed check has left a test early, so a fault that was armed but
    // never struck cannot reach the next row.
    Files::Faults::reset();
    m_dir.reset();
}

void TestEncodedFile::headerTest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<HeaderState>("state");
    QTest::addColumn<QByteArray>("buffer");
    // Exactly 16 bytes, the length of the header buffer. Where there is no file to look at, the
    // caller's buffer must come back with this text untouched.
    const QByteArray before("left from before");
    // The buffer takes in the signature and the digest but not the line end, hence the left(16) in
    // the rows below.
    const QByteArray header = Encoded::Signature + QByteArray("0123ABCD\r\n");
    QTest::newRow("empty path") << "none" << QByteArray() << HeaderState::NoFile << before;
    QTest::newRow("missing") << "missing" << QByteArray() << HeaderState::NoFile << before;
    QTest::newRow("folder") << "folder" << QByteArray() << HeaderState::NoFile << before;
    // A dotfile is hidden from listings only: it is read like any file.
    QTest::newRow("dotfile") << "hidden" << header << HeaderState::Encoded << header.left(16);
    // A file that exists but cannot be read counts as plain, with a buffer of 16 blanks. That
    // differs from a missing file, which gives NoFile and leaves the buffer alone.
    QTest::newRow("unreadable file")
        << "unreadable" << header << HeaderState::Plain << QByteArray(16, ' ');
    QTest::newRow("empty file") << "file" << QByteArray() << HeaderState::Plain
                                << QByteArray(16, ' ');
    QTest::newRow("short plain") << "file" << QByteArray("abc") << HeaderState::Plain
                                 << QByteArray("abc             ");
    QTest::newRow("seven bytes of signature")
        << "file" << QByteArray("[tovrin") << HeaderState::Plain << QByteArray("[tovrin         ");
    // The eight bytes of the signature decide the state on their own. The digest may be cut short
    // or missing; blanks then fill its place.
    QTest::newRow("signature only") << "file" << QByteArray("[tovrin]") << HeaderState::Encoded
                                    << QByteArray("[tovrin]        ");
    QTest::newRow("15 bytes with signature")
        << "file" << QByteArray("[tovrin]0123ABC") << HeaderState::Encoded
        << QByteArray("[tovrin]0123ABC ");
    QTest::newRow("signature in capitals") << "file" << QByteArray("[TOVRIN]0123ABCD\r\nxyz")
                                           << HeaderState::Plain << QByteArray("[TOVRIN]0123ABCD");
    // The signature counts only at the very start of the file. One blank in front makes the file
    // plain and pushes the last digest digit out of the buffer.
    QTest::newRow("signature at byte 2") << "file" << QByteArray(" [tovrin]0123ABCD\r\n")
                                         << HeaderState::Plain << QByteArray(" [tovrin]0123ABC");
    QTest::newRow("encoded file") << "file" << header + "content" << HeaderState::Encoded
                                  << header.left(16);
    // headerTest cannot tell this text from an encoded file. It is the digest and the line end,
    // looked at later, that keep such a file from being decoded.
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
    QByteArray header = "left from before";
    // Stays empty for the kind "none", which is the row with the empty path.
    QString target;
    if (kind == "file" || kind == "unreadable") {
        put("subject.bin", content);
        target = path("subject.bin");
        if (kind == "unreadable")
            Files::Faults::failAt(Op::ReadAll, target);
    } else if (kind == "missing") {
        target = path("absent.bin");
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        target = path("folder");
    } else if (kind == "hidden") {
        put(".hidden", content);
        target = path(".hidden");
    }
    QCOMPARE(Encoded::headerTest(target, header), state);
    QCOMPARE(header, buffer);
    // Looking at a missing file must not create it.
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
    // The buffer ends in a blank where the eighth digit belongs. A digest has only hexadecimal
    // digits, so no password can match it.
    QTest::newRow("15 bytes") << Encoded::Signature + digest.left(7) << QByteArray("secret")
                              << false;
    // The digest field is eight blanks here. The empty password has a digest of its own, so it
    // does not pass as a match for nothing.
    QTest::newRow("signature only, empty password")
        << QByteArray(Encoded::Signature) << QByteArray() << false;
    QTest::newRow("digest in small letters") // FDD7A678 has letters
        << Encoded::Signature + digest.toLower() + "\r\n"
        << QByteArray("secret") << false;
    // The digest field reads as a blank and FDD7A67, and byte 17 is the last digit instead of a
    // carriage return. The answer expected is still the incorrect password, so the digest is
    // compared before the line end is looked at.
    QTest::newRow("digest one byte late")
        << Encoded::Signature + (" " + digest) << QByteArray("secret") << false;
}

void TestEncodedFile::passwordCheck()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, password);
    QFETCH(bool, passes);
    put("check.bin", content);
    QByteArray header;
    // Fills the buffer that passwordCheck reads. Each row starts with the signature, so the state
    // is Encoded even where the digest is short.
    QCOMPARE(Encoded::headerTest(path("check.bin"), header), HeaderState::Encoded);
    QCOMPARE(Encoded::passwordCheck(header, password), passes);
    // Decipher checks the file's own header the same way.
    QString error;
    const bool decoded = EncodeCalls::decipher(path("check.bin"), password, &error);
    QCOMPARE(decoded, passes);
    // A file shorter than 16 bytes is refused as not encoded, with another text, so the wording is
    // compared only from 16 bytes up.
    if (!passes && content.size() >= 16)
        QCOMPARE(error, QStringLiteral("Sorry, password incorrect for this file."));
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
    // The digest of p6 starts with two zeros, so this row also shows that they are kept in the
    // header on disk. The content is 40 times 256 bytes, 10240 in all.
    QTest::newRow("every byte, repeated") << every.repeated(40) << QByteArray("p6");
    QTest::newRow("several pieces") << bigPlain << QByteArray("secret");
}

void TestEncodedFile::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, password);
    put("doc.bin", plain);
    const QString file = path("doc.bin");
    QByteArray header;
    QCOMPARE(Encoded::headerTest(file, header), HeaderState::Plain);
    QString error;
    QVERIFY2(EncodeCalls::encipher(file, password, &error), qPrintable(error));

    const QByteArray encoded = get("doc.bin");
    QCOMPARE(encoded.size(), plain.size() + 18);
    QCOMPARE(encoded, encodedForm(plain, password));
    QCOMPARE(encoded.left(18), Encoded::Signature + PasswordDigest(password) + "\r\n");
    // Byte i of the plain text lies at 18 + i in the encoded file, behind the header. The three
    // ranges are the cipher's 64 symbols: ten digits, the 28 characters from ? to Z, which adjoin
    // in ASCII, and 26 small letters.
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char c = plain.at(i);
        const bool symbol =
            (c >= '0' && c <= '9') || (c >= '?' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!symbol && encoded.at(18 + i) != c)
            QFAIL(qPrintable(QStringLiteral("byte %1 outside the alphabet changed").arg(i)));
    }
    QCOMPARE(Encoded::headerTest(file, header), HeaderState::Encoded);
    QVERIFY(Encoded::passwordCheck(header, password));

    QVERIFY2(EncodeCalls::decipher(file, password, &error), qPrintable(error));
    QCOMPARE(get("doc.bin"), plain);
    // This holds because none of the plain texts in the table begins with the signature; one that
    // did would be reported as Encoded again.
    QCOMPARE(Encoded::headerTest(file, header), HeaderState::Plain);
    QCOMPARE(allNames(m_dir->path()), QStringList({"doc.bin"}));
}

// The 1.26 form has no random part: the same content and password give the same bytes. An age file
// could not be compared like this, since its salt and file key are drawn anew for each encoding.
void TestEncodedFile::encodingIsRepeatable()
{
    put("again.bin", bigPlain.left(100000));
    QString error;
    QVERIFY(EncodeCalls::encipher(path("again.bin"), "repeat", &error));
    const QByteArray first = get("again.bin");
    QVERIFY(EncodeCalls::decipher(path("again.bin"), "repeat", &error));
    QVERIFY(EncodeCalls::encipher(path("again.bin"), "repeat", &error));
    QCOMPARE(get("again.bin"), first);
}

void TestEncodedFile::fileKeepsItsPlace()
{
#ifdef Q_OS_WIN
    QSKIP("owners, modes and hard links as POSIX has them; Windows keeps attributes "
          "(keepsItsAttributes)");
#else
    put("real.txt", "The plain content");
    const QString real = path("real.txt");
    const QString link = path("link.txt");
    // The mode is an uncommon one, so a new file that merely got default permissions would not
    // match it by chance.
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0604), 0);
    // Only the superuser may give a file to another owner, so the owner and group are checked only
    // when the test runs as root.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(real).constData(), 4321, 5432), 0);
    QVERIFY(QFile::link(real, link));
    const QString second = path("second.txt");
    // A second name for the same file, not a copy. It shows afterwards whether the content was
    // changed in place or a new file took over the first name.
    QCOMPARE(::link(QFile::encodeName(real).constData(), QFile::encodeName(second).constData()), 0);
    // stat is asked about the real file and not the link. The mask 07777 drops the file type and
    // keeps the permission bits with the set-id and sticky bits.
    const auto keptModeAndOwner = [&] {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0604);
        if (root) {
            QCOMPARE(int(st.st_uid), 4321);
            QCOMPARE(int(st.st_gid), 5432);
        }
    };
    QString error;

    // Both directions put a new file in its place: same name, mode and owner, the symbolic
    // link still a link to it; the second hard link keeps the content from before.
    QVERIFY2(EncodeCalls::encipher(link, "secret", &error), qPrintable(error));
    QCOMPARE(get("real.txt"), encodedForm("The plain content", "secret"));
    QVERIFY(QFileInfo(link).isSymLink());
    keptModeAndOwner();
    // The old file lives on under its other name because encoding never writes into it. Writing in
    // place would have changed both names at once.
    QCOMPARE(get("second.txt"), QByteArray("The plain content"));

    QVERIFY2(EncodeCalls::decipher(link, "secret", &error), qPrintable(error));
    QCOMPARE(get("real.txt"), QByteArray("The plain content"));
    QVERIFY(QFileInfo(link).isSymLink());
    keptModeAndOwner();
    QCOMPARE(allNames(m_dir->path()), QStringList({"link.txt", "real.txt", "second.txt"}));
#endif
}

void TestEncodedFile::fileKeepsItsAttributes()
{
#ifndef Q_OS_WIN
    QSKIP("attributes such as system and archive are Windows's; POSIX keeps modes instead");
#else
    // The replacement takes the old file's attributes, not those of the hidden new content,
    // and the archive mark of a changed content, which backups look for.
    const QByteArray plain = randomBytes(5000, 8);
    put("marked.bin", plain);
    const std::wstring native = QDir::toNativeSeparators(path("marked.bin")).toStdWString();
    const DWORD archive = FILE_ATTRIBUTE_ARCHIVE;
    for (const DWORD marks : {DWORD(FILE_ATTRIBUTE_SYSTEM), DWORD(FILE_ATTRIBUTE_NORMAL)}) {
        QVERIFY(SetFileAttributesW(native.c_str(), marks));
        // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it cannot be combined with the
        // archive mark: the plain case expects the archive mark alone, the system case both marks.
        const DWORD expected = marks == FILE_ATTRIBUTE_NORMAL ? archive : marks | archive;
        QString error;
        QVERIFY2(EncodeCalls::encipher(path("marked.bin"), "secret", &error), qPrintable(error));
        QCOMPARE(GetFileAttributesW(native.c_str()), expected);
        // Encoding has just set the archive mark. Setting the marks back first makes sure that the
        // check after decoding sees the mark set by decoding.
        QVERIFY(SetFileAttributesW(native.c_str(), marks));
        QVERIFY2(EncodeCalls::decipher(path("marked.bin"), "secret", &error), qPrintable(error));
        QCOMPARE(GetFileAttributesW(native.c_str()), expected);
        QCOMPARE(get("marked.bin"), plain);
        QCOMPARE(allNames(m_dir->path()), QStringList({"marked.bin"}));
    }
#endif
}

void TestEncodedFile::shortAndPlainFilesOnDecode_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("decodes");
    const QByteArray digest = PasswordDigest("secret");
    // A header may be cut off within its line end: 16, 17 and 18 bytes all decode to an empty
    // file. With fewer than 16 bytes the digest is incomplete and the file is refused.
    QTest::newRow("16 bytes") << Encoded::Signature + digest << true;
    QTest::newRow("17 bytes") << Encoded::Signature + digest + "\r" << true;
    QTest::newRow("18 bytes") << Encoded::Signature + digest + "\r\n" << true;
    QTest::newRow("15 bytes") << Encoded::Signature + digest.left(7) << false;
    // The header's line end is part of it: anything else there is no header.
    QTest::newRow("17 bytes, no CR") << Encoded::Signature + digest + "x" << false;
    QTest::newRow("18 bytes, LF CR") << Encoded::Signature + digest + "\n\r" << false;
    QTest::newRow("no line end, content behind")
        << Encoded::Signature + digest + "more content" << false;
    // A lone carriage return passes only as the last byte of the file. With content behind it, the
    // line feed must follow.
    QTest::newRow("CR alone, content behind") << Encoded::Signature + digest + "\rmore" << false;
    QTest::newRow("plain") << QByteArray("just some plain text") << false;
}

void TestEncodedFile::shortAndPlainFilesOnDecode()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, decodes);
    put("short.bin", content);
    QString error;
    QCOMPARE(EncodeCalls::decipher(path("short.bin"), "secret", &error), decodes);
    // A cut-short header has nothing behind it: the plain file is empty.
    QCOMPARE(get("short.bin"), decodes ? QByteArray("") : content);
    // The password is right wherever a whole digest is present, so the refusal must speak of the
    // format and not of the password.
    QVERIFY(decodes || error.contains(QStringLiteral("not an encoded file")));
}

void TestEncodedFile::failuresLeaveTheFile_data()
{
    QTest::addColumn<Encoded::Format>("format");
    QTest::addColumn<bool>("decode");
    // False makes the call for an unnamed new file fail, so the work goes through a temporary file
    // with a name, which has to be removed again on failure.
    QTest::addColumn<bool>("unnamed");
    // The operation travels as an int and is turned back into Op by the test. The next column says
    // which call of that operation fails, counted from 1.
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("says");
    // The steps in order, for a content of ten pieces: the new file beside the old one, the
    // old one opened, (decode: its header read), room set aside for the new one, (encode: the
    // header written), the pieces read and written, the old one closed, the new one flushed,
    // closed and put in the old one's place. An age file goes in batches of half a MiB, five
    // here; its encode writes room for the header and the nonce first and the header last.
    for (const Encoded::Format format : {Encoded::Format::Legacy, Encoded::Format::Age}) {
        const bool age = format == Encoded::Format::Age;
        for (const bool decode : {false, true}) {
            for (const bool unnamed : {true, false}) {
                const QByteArray kind = QByteArray(age ? "age " : "1.26 ") +
                                        (decode ? "decode" : "encode") +
                                        (unnamed ? "" : ", named new file");
                const auto row = [&](const char* step, Op op, int nth, const char* says) {
                    QTest::addRow("%s: %s", kind.constData(), step)
                        << format << decode << unnamed << int(op) << nth
                        << QString::fromLatin1(says);
                };
                // The new file is opened first and the existing one second, so the count alone
                // tells the two steps apart. Changing their order in the code would swap the
                // messages expected here.
                row("new file", Op::Open, 1, "no new file could be made");
                row("opening the file", Op::Open, 2, "could not be opened");
                // Both look at the header under the file's lock: a decode for the password or
                // the format, an encode for a signature written meanwhile.
                row("reading the header", Op::Read, 1, "could not be read");
                row("room for the new content", Op::Resize, 1, "no room");
                // The first read fetches the header, so piece n is read number n + 1: the third
                // batch of an age file is read 4, and the sixth piece of a 1.26 file is read 7.
                row("first piece read", Op::Read, 2, "could not be read");
                if (age) {
                    row("third batch read", Op::Read, 4, "could not be read");
                    row("first write", Op::Write, 1, "could not be written");
                    row("fourth write", Op::Write, 4, "could not be written");
                    if (!decode) {
                        row("going back for the header", Op::Seek, 2, "could not be written");
                        // Seven writes come before it: one for the room, one for the nonce and
                        // five batches of half a MiB for the 2.5 MiB of content.
                        row("the header, written last", Op::Write, 8, "could not be written");
                    }
                } else {
                    row("sixth piece read", Op::Read, 7, "could not be read");
                    // When encoding, this write is the header; when decoding, it is the first
                    // piece of content.
                    row("first write", Op::Write, 1, "could not be written");
                    // When encoding, the header is write 1, so this is the sixth piece. A decode
                    // writes no header, and it is the seventh.
                    row("seventh write", Op::Write, 7, "could not be written");
                }
                row("flushing the new content", Op::Flush, 1, "could not be written");
                // The file itself is closed only after the new content has its name.
                row("closing the new content", Op::Close, 1, "could not be written");
                row("putting it in place", Op::Rename, 1, "could not be written");
            }
        }
    }
}

void TestEncodedFile::failuresLeaveTheFile()
{
    QFETCH(Encoded::Format, format);
    QFETCH(bool, decode);
    QFETCH(bool, unnamed);
    QFETCH(int, op);
    QFETCH(int, nth);
    QFETCH(QString, says);
    const bool age = format == Encoded::Format::Age;
    // A decode needs a file that is properly encoded in the format of the row, so that the armed
    // fault is the only reason for it to fail.
    const QByteArray before = !decode ? bigPlain
                                      : (age ? AgeStreams::encodedAt(bigPlain, "secret")
                                             : encodedForm(bigPlain, "secret"));
    // Stops the row if no encoded file could be built; an empty victim would never reach the later
    // reads and writes.
    QVERIFY(!before.isEmpty());
    put("victim.bin", before);
    // Both faults may be armed for the same path. The lack of unnamed files is made up for and is
    // no failure by itself, so the second fault still decides the message.
    if (!unnamed)
        Files::Faults::failAt(Op::Unnamed, path("victim.bin"));
    Files::Faults::failAt(Op(op), path("victim.bin"), nth);
    QString error;
    const QString file = path("victim.bin");
    QVERIFY(!(age ? ageCall(decode, file, "secret", &error)
                  : (decode ? EncodeCalls::decipher(file, "secret", &error)
                            : EncodeCalls::encipher(file, "secret", &error))));
    QVERIFY2(error.startsWith(decode ? "Could not decode" : "Could not encode"), qPrintable(error));
    // The text must name the step that failed and also promise that the file is unchanged. The
    // comparison of the bytes below holds it to that promise.
    QVERIFY2(error.contains(says) && error.contains("left as it was"), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
    QVERIFY(get("victim.bin") == before);
    QCOMPARE(allNames(m_dir->path()), QStringList({"victim.bin"}));
}

void TestEncodedFile::folderFlushFailsAfterTheRename_data()
{
    QTest::addColumn<Encoded::Format>("format");
    QTest::newRow("age") << Encoded::Format::Age;
    QTest::newRow("1.26") << Encoded::Format::Legacy;
}

void TestEncodedFile::folderFlushFailsAfterTheRename()
{
    QFETCH(Encoded::Format, format);
    put("flushed.bin", "plain");
    // Armed for the folder's path, so flushing the new file itself still succeeds and the failure
    // comes only after the rename.
    Files::Faults::failAt(Op::Flush, m_dir->path());
    const Status done = Encoded::encode(path("flushed.bin"), QStringLiteral("secret"), format);
    QVERIFY(!done);
    const QString error = Encoded::failureText(Encoded::Direction::Encode, done.error());
    // The new content has its name already; saying "left as it was" would be wrong.
    QVERIFY2(error.contains("was encoded, but its folder could not be flushed"), qPrintable(error));
    QCOMPARE(allNames(m_dir->path()), QStringList({"flushed.bin"}));
    // A 1.26 file can be compared byte for byte. The age file has random parts, so decoding it is
    // the way to show that it is whole.
    if (format == Encoded::Format::Legacy) {
        QCOMPARE(get("flushed.bin"), encodedForm("plain", "secret"));
    } else {
        QString decodeError;
        // This decode must succeed with no reset in between, so the fault armed above strikes just
        // once.
        QVERIFY2(ageCall(true, path("flushed.bin"), "secret", &decodeError),
                 qPrintable(decodeError));
        QCOMPARE(get("flushed.bin"), QByteArray("plain"));
    }
}

void TestEncodedFile::callsNotOfferedAreSkipped_data()
{
    QTest::addColumn<QList<int>>("missing");
    QTest::newRow("no unnamed files") << QList<int>{int(Op::Unnamed)};
    QTest::newRow("no owners, modes or locks")
        << QList<int>{int(Op::Owner), int(Op::Mode), int(Op::Lock)};
    // Allocate and FolderFlush are calls a file system may lack, and work goes on without them. A
    // failing Resize or a failing Flush of the folder is reported instead, as the two tests before
    // this one show.
    QTest::newRow("no room set aside, no folder flush")
        << QList<int>{int(Op::Allocate), int(Op::FolderFlush)};
}

void TestEncodedFile::callsNotOfferedAreSkipped()
{
    QFETCH(QList<int>, missing);
    put("stick.bin", bigPlain);
    QString error;
    for (const bool decode : {false, true}) {
        // Armed anew for each direction, since the encode has used up its faults before the decode
        // begins. The folder flush is looked up under the folder's path, the other operations
        // under the file's.
        for (const int op : missing)
            Files::Faults::failAt(Op(op),
                                  Op(op) == Op::FolderFlush ? m_dir->path() : path("stick.bin"));
        QVERIFY2(decode ? EncodeCalls::decipher(path("stick.bin"), "pw", &error)
                        : EncodeCalls::encipher(path("stick.bin"), "pw", &error),
                 qPrintable(error));
        QVERIFY(get("stick.bin") == (decode ? bigPlain : encodedForm(bigPlain, "pw")));
        QCOMPARE(allNames(m_dir->path()), QStringList({"stick.bin"}));
    }
}

void TestEncodedFile::longNames_data()
{
    QTest::addColumn<QString>("name");
    // 251 letters and the four bytes of .txt make 255.
    QTest::newRow("255 ASCII bytes") << QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    // The character takes three bytes in UTF-8, and 85 * 3 is 255, though the name has only 85
    // UTF-16 units.
    QTest::newRow("85 three-byte characters") << QString(85, QChar(0x20AC));
}

void TestEncodedFile::longNames()
{
    QFETCH(QString, name);
    // The most a name may have on a Linux disk, which Wine's files live on too; Windows
    // counts in UTF-16 units and allows as many.
    QCOMPARE(name.toUtf8().size(), 255);
    put(name, "long named content");
    const QString file = path(name);
#ifdef Q_OS_WIN
    // Beyond the old limit of a path, so that the \\?\ form carries it.
    if (name.size() == 255)
        QVERIFY(QDir::toNativeSeparators(file).size() > 260);
#endif
    QString error;
    // The second round needs a temporary name beside the file. With 255 bytes in use already, a
    // name made by adding to this one would be too long to create.
    for (const bool unnamed : {true, false}) {
        if (!unnamed)
            Files::Faults::failAt(Op::Unnamed, file);
        QVERIFY2(EncodeCalls::encipher(file, "pw", &error), qPrintable(error));
        QCOMPARE(get(name), encodedForm("long named content", "pw"));
        if (!unnamed)
            Files::Faults::failAt(Op::Unnamed, file);
        QVERIFY2(EncodeCalls::decipher(file, "pw", &error), qPrintable(error));
        QCOMPARE(get(name), QByteArray("long named content"));
        QCOMPARE(allNames(m_dir->path()), QStringList({name}));
    }
}

void TestEncodedFile::encodedMeanwhileIsRefused()
{
    // Encoded by another run after this one looked: a second encoding would need both
    // passwords to come back.
    put("twice.bin", encodedForm(bigPlain, "first"));
    // Encipher is called without a headerTest before it, so it must find the signature itself.
    const Status again = Encoded::Encipher(path("twice.bin"), "second");
    QVERIFY(!again);
    QCOMPARE(again.error().kind, FailureKind::AlreadyEncoded);
    QVERIFY(get("twice.bin") == encodedForm(bigPlain, "first"));
    QCOMPARE(allNames(m_dir->path()), QStringList({"twice.bin"}));
}

void TestEncodedFile::encodeLooksAgain()
{
    // Encoded from elsewhere while the password was typed: encoding it again would need both
    // passwords to get it back.
    const QString file = path(QStringLiteral("f.txt"));
    TestFiles::writeFile(file, "plain text");
    // Takes the header while the file is still plain. What it returns is out of date as soon as
    // the next call encodes the file.
    const auto header = EncodeJob::prepare(Encoded::Direction::Encode, file);
    QVERIFY(header);
    QVERIFY(Encoded::Encipher(file, "first"));
    const QByteArray once = TestFiles::readFile(file);
    // The header handed over still describes a plain file. The run must go by what is on disk now,
    // or the content would be ciphered twice.
    const Status again = EncodeJob::run(Encoded::Direction::Encode, file, "second", *header);
    QVERIFY(!again);
    QCOMPARE(again.error().kind, FailureKind::AlreadyEncoded);
    QCOMPARE(TestFiles::readFile(file), once);
}

void TestEncodedFile::newVersionMeanwhileStays()
{
    // Another program puts a new version at the name while the old one is encoded: the
    // encoded old content must not take its place.
    put("doc.txt", "old version");
    Files::NewFile out;
    // From here on the new content belongs to the file that bears the name now, and commit has to
    // notice if the name leads elsewhere by then.
    QVERIFY(out.replace(path("doc.txt")));
    QVERIFY(out.write("encoded old", 11));
    put("doc.txt.new", "new version");
    // The old version is moved aside first because QFile::rename does not overwrite an existing
    // file. The name then leads to a different file from the one that replace was given.
    QVERIFY(QFile::rename(path("doc.txt"), path("doc.txt.old")));
    QVERIFY(QFile::rename(path("doc.txt.new"), path("doc.txt")));
    QVERIFY(!out.commit());
    QCOMPARE(out.failure().kind, FailureKind::Io);
    QCOMPARE(get("doc.txt"), QByteArray("new version"));
    // The listing is taken while out still exists, so a failed commit must have removed its new
    // file by itself and not left that to the destructor.
    QCOMPARE(allNames(m_dir->path()), QStringList({"doc.txt", "doc.txt.old"}));
}

void TestEncodedFile::staleHeaderIsRefused()
{
    put("stale.bin", encodedForm(bigPlain, "first"));
    QByteArray header;
    QCOMPARE(Encoded::headerTest(path("stale.bin"), header), HeaderState::Encoded);
    QVERIFY(Encoded::passwordCheck(header, "first"));
    // Encoded anew under another password after the header was read.
    const QByteArray now = encodedForm(bigPlain, "second");
    // The check above has passed for a header that is now gone. Decoding with the first password
    // would turn this content into nonsense, so decipher must compare the digest in the file
    // again.
    put("stale.bin", now);
    QString error;
    QVERIFY(!EncodeCalls::decipher(path("stale.bin"), "first", &error));
    QCOMPARE(error, QStringLiteral("Sorry, password incorrect for this file."));
    QVERIFY(get("stale.bin") == now);
    QCOMPARE(allNames(m_dir->path()), QStringList({"stale.bin"}));
}

void TestEncodedFile::readOnlyFile()
{
    const QByteArray encoded = encodedForm("locked", "secret");
    put("plain.bin", "locked");
    put("encoded.bin", encoded);
    // On POSIX a rename asks for a writable folder and not for a writable file, so the file's own
    // mode would not stop the replacement. The refusal has to come from a look at the permissions.
    for (const char* name : {"plain.bin", "encoded.bin"})
        QVERIFY(QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QString error;
    QVERIFY(!EncodeCalls::encipher(path("plain.bin"), "secret", &error));
    QVERIFY2(error.contains("read-only"), qPrintable(error));
    QVERIFY(!EncodeCalls::decipher(path("encoded.bin"), "secret", &error));
    QVERIFY2(error.contains("read-only"), qPrintable(error));
    QCOMPARE(get("plain.bin"), QByteArray("locked"));
    QCOMPARE(get("encoded.bin"), encoded);
    QCOMPARE(allNames(m_dir->path()), QStringList({"encoded.bin", "plain.bin"}));
}

void TestEncodedFile::readOnlyFolder()
{
#ifdef Q_OS_WIN
    QSKIP("a read-only tmpfs is mounted with POSIX calls");
#else
    // The superuser writes into any folder whatever its mode; a read-only mount stops it.
    const QString folder = path("locked");
    QVERIFY(QDir(m_dir->path()).mkdir("locked"));
    const QByteArray native = QFile::encodeName(folder);
    const bool root = ::geteuid() == 0;
    // For the superuser the folder becomes a mount of its own, still writable at this point so
    // that the test file can be put in.
    if (root && ::mount("tmpfs", native.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here; the read-only folder is not checked");
    // Runs on each way out from here, failed checks included. Without it the temporary folder
    // could not be removed, because it would still hold a mount or a folder closed to writing. The
    // detaching unmount works even if a file there is still open.
    const auto undo = qScopeGuard([&] {
        if (root)
            ::umount2(native.constData(), MNT_DETACH);
        else
            ::chmod(native.constData(), 0700);
    });
    const QString file = folder + "/data.txt";
    // Written before the folder is locked, since nothing can be created in it afterwards.
    TestFiles::writeFile(file, "plain");
    if (root)
        QCOMPARE(::mount("tmpfs", native.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"),
                 0);
    else
        QCOMPARE(::chmod(native.constData(), 0500), 0);
    QString error;
    QVERIFY(!EncodeCalls::encipher(file, "secret", &error));
    // The file itself could be read and written; what fails is making the new file next to it, and
    // the text must say so and name the file.
    QVERIFY2(error.contains("no new file could be made beside it") &&
                 error.contains(QDir::toNativeSeparators(file)),
             qPrintable(error));
    QCOMPARE(TestFiles::readFile(file), QByteArray("plain"));
    QCOMPARE(allNames(folder), QStringList({"data.txt"}));
#endif
}

void TestEncodedFile::fileGoneAfterHeaderTest()
{
    QString error;
    QByteArray header;
    put("plain.bin", "soon gone");
    QCOMPARE(Encoded::headerTest(path("plain.bin"), header), HeaderState::Plain);
    QVERIFY(QFile::remove(path("plain.bin")));
    QVERIFY(!EncodeCalls::encipher(path("plain.bin"), "secret", &error));
    QVERIFY2(error.contains("no longer exists"), qPrintable(error));
    QVERIFY(!QFile::exists(path("plain.bin"))); // not created afresh

    put("encoded.bin", encodedForm("soon gone", "secret"));
    QCOMPARE(Encoded::headerTest(path("encoded.bin"), header), HeaderState::Encoded);
    QVERIFY(QFile::remove(path("encoded.bin")));
    QVERIFY(!EncodeCalls::decipher(path("encoded.bin"), "secret", &error));
    QVERIFY2(error.contains("no longer exists"), qPrintable(error));
    QVERIFY(!QFile::exists(path("encoded.bin")));

    // Swapped for a plain file between the check and the decode: left alone.
    put("swapped.bin", encodedForm("first", "secret"));
    QCOMPARE(Encoded::headerTest(path("swapped.bin"), header), HeaderState::Encoded);
    QVERIFY(Encoded::passwordCheck(header, "secret"));
    // The header read above matched the password, but this text has no signature. Stripping 18
    // bytes and running the cipher over the rest would destroy it.
    put("swapped.bin", "a plain file now");
    QVERIFY(!EncodeCalls::decipher(path("swapped.bin"), "secret", &error));
    QVERIFY2(error.contains("not an encoded file"), qPrintable(error));
    QCOMPARE(get("swapped.bin"), QByteArray("a plain file now"));

    // Changed kind: now a folder, or a pipe that a read would wait on for ever.
    QVERIFY(QDir(m_dir->path()).mkdir("now a folder"));
    QVERIFY(!EncodeCalls::encipher(path("now a folder"), "secret", &error));
    QVERIFY2(error.contains("not an ordinary file"), qPrintable(error));
#ifdef Q_OS_UNIX
    // Opening a pipe for reading normally waits for a writer, and none comes here. A call that did
    // not look at the kind of file first would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    QVERIFY(!EncodeCalls::encipher(path("pipe"), "secret", &error));
    QVERIFY2(error.contains("not an ordinary file"), qPrintable(error));
    QCOMPARE(allNames(m_dir->path()), QStringList({"now a folder", "pipe", "swapped.bin"}));
#else
    // Windows keeps no pipe among the files of a folder.
    QCOMPARE(allNames(m_dir->path()), QStringList({"now a folder", "swapped.bin"}));
#endif
}

void TestEncodedFile::fullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("a full disk needs a tiny tmpfs, which Windows mounts only with a driver of its own");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a small file system for the full-disk case needs the superuser");
    const QString mountPoint = path("small");
    QVERIFY(QDir(m_dir->path()).mkdir("small"));
    // 64 KiB hold the file of 8 KiB and one new copy with ease, yet the filler uses up the rest at
    // once.
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); the full-disk case "
                                        "is not checked")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    // Unmounts before cleanup deletes the temporary folder, also when a check fails halfway.
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
    const QString file = mountPoint + "/data.bin";
    const QString filler = mountPoint + "/filler";
    const QByteArray plain = randomBytes(8192, 33);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(plain), plain.size());
    }
    QString error;
    QByteArray now;
    // The copy needs room beside the file, whichever way it goes.
    for (const bool unnamed : {true, false}) {
        // Filled afresh in each round, because the filler is removed at the end of the round
        // before.
        QVERIFY(fillUp(filler));
        if (!unnamed)
            Files::Faults::failAt(Op::Unnamed, file);
        QVERIFY(!EncodeCalls::encipher(file, "secret", &error));
        // Space may run out while the new file is made, while room is set aside or while it is
        // written, and each step has its own wording.
        QVERIFY2(error.contains("no room") || error.contains("could not be written") ||
                     error.contains("No space left"),
                 qPrintable(error));
        // The first pass arms nothing, but the second may leave its fault unused if the call fails
        // early. Clearing it keeps it away from the calls that follow.
        Files::Faults::reset();
        {
            const auto read = Files::readAll(file);
            QVERIFY(read);
            now = *read;
        }
        QVERIFY(now == plain);
        // Besides the name, a forgotten temporary file would also hold on to space that the next
        // attempt needs.
        QCOMPARE(allNames(mountPoint), QStringList({"data.bin", "filler"}));
        QVERIFY(QFile::remove(filler));
    }

    // The same call succeeds once the filler is gone, so it was the lack of space that stopped it
    // before.
    QVERIFY2(EncodeCalls::encipher(file, "secret", &error), qPrintable(error));
    const QByteArray encoded = encodedForm(plain, "secret");
    {
        const auto read = Files::readAll(file);
        QVERIFY(read);
        now = *read;
    }
    QVERIFY(now == encoded);

    // The encoded file is 18 bytes longer than the plain one, yet decoding needs free space as
    // well: the old file keeps its blocks until the new one has taken its name.
    QVERIFY(fillUp(filler));
    QVERIFY(!EncodeCalls::decipher(file, "secret", &error));
    QVERIFY2(error.contains("no room"), qPrintable(error));
    {
        const auto read = Files::readAll(file);
        QVERIFY(read);
        now = *read;
    }
    QVERIFY(now == encoded);
    QCOMPARE(allNames(mountPoint), QStringList({"data.bin", "filler"}));

    // With space available again the decode goes through, which shows that the failed attempt left
    // the encoded file whole.
    QVERIFY(QFile::remove(filler));
    QVERIFY2(EncodeCalls::decipher(file, "secret", &error), qPrintable(error));
    {
        const auto read = Files::readAll(file);
        QVERIFY(read);
        now = *read;
    }
    QVERIFY(now == plain);
#endif
}

QTEST_GUILESS_MAIN(TestEncodedFile)
#include "test_encodedfile.moc"
