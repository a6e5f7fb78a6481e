/*
 * Exercises the Files calls on real files in one temporary folder: the probe for ordinary files,
 * BinaryFile with its locking and failure reports, Folder, and the helpers that read a file whole
 * or in part. Most tests write a small file, act on it through the class under test, and then look
 * at the disk by another route, such as readAll() or QFile. Failures are judged by their kind and,
 * in places, by their exact words. Simulated faults are state of the whole process, so cleanup()
 * clears them after each test and each data row.
 */
#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

class TestFileCalls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void probe_data();
    void probe();
    void binaryFileNeverTruncates();
    void binaryFileRefusesReadOnlyAndSecondOpen();
    void otherOpenersAreKeptOut();
    void binaryFileFaults_data();
    void binaryFileFaults();
    void binaryFileOpenExistingNeverCreates();
    void folderFindsFilesByName();
    void folderKnowsWhetherItLivesInMemory_data();
    void folderKnowsWhetherItLivesInMemory();
    void readAllAndHead();

private:
    // One folder serves the whole run and nothing is cleared between tests, so each test keeps to
    // its own file names. Names such as none.bin, absent.bin and missing.bin must not be created
    // by another test.
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data)
    {
        TestFiles::writeFile(file(name), data);
    }
};

void TestFileCalls::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale::c());
}

void TestFileCalls::cleanup()
{
    // A test that stops before its fault has fired would otherwise leave it armed for the next
    // one.
    Files::Faults::reset();
}

void TestFileCalls::probe_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ordinary");
    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("symbolic link to file") << "link" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("empty path") << "" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("dotfile") << "hidden" << true;
#ifdef Q_OS_UNIX
    // Windows keeps no pipe or socket among the files of a folder.
    QTest::newRow("fifo") << "fifo" << false;
    QTest::newRow("socket") << "socket" << false;
#endif
    QTest::newRow("device") << "device" << false;
}

void TestFileCalls::probe()
{
    QFETCH(QString, kind);
    QFETCH(bool, ordinary);
    QString path;
    if (kind == "regular") {
        writeFile("regular.bin", "data");
        path = file("regular.bin");
    } else if (kind == "empty") {
        writeFile("empty.bin", "");
        path = file("empty.bin");
    } else if (kind == "link") {
        writeFile("target.bin", "data");
        // A link already in place will do as well. QFile::exists() follows links, so the target
        // has to be written first.
        QVERIFY(TestFiles::linkFile(file("target.bin"), file("link.bin")) ||
                QFile::exists(file("link.bin")));
        path = file("link.bin");
    } else if (kind == "missing") {
        path = file("nothing-here");
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir.path()).mkpath("folder"));
        path = file("folder");
    } else if (kind == "hidden") {
        writeFile(".hidden", "data");
        path = file(".hidden");
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        path = file("fifo");
        // Nobody holds the other end of this pipe, so a probe that simply opened it for reading
        // would block. The answer has to come from the type of the file.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "socket") {
        path = file("sock");
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        // bind() is what creates the socket's file, and the file stays on the disk after the
        // descriptor is closed, so the probe still finds a socket.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
#endif
    } else if (kind == "device") {
#ifdef Q_OS_WIN
        path = QStringLiteral("NUL");
#else
        path = QStringLiteral("/dev/null");
#endif
    }
    QCOMPARE(Files::isOrdinaryFile(path), ordinary);
}

void TestFileCalls::binaryFileNeverTruncates()
{
    writeFile("keep.bin", "0123456789");
    Files::BinaryFile f;
    QVERIFY(f.open(file("keep.bin")));
    QCOMPARE(f.size(), 10);
    // Reading and writing share one position. Writing two bytes moves it from 0 to 2, so the read
    // of four that follows gives 2345, and the file ends as ab23456789 at its old length of 10.
    QVERIFY(f.write("ab", 2));
    char buf[4];
    QCOMPARE(f.read(buf, 4), 4);
    QCOMPARE(QByteArray(buf, 4), QByteArray("2345"));
    QVERIFY(f.flush());
    QVERIFY(f.close());
    const auto content = Files::readAll(file("keep.bin"));
    // The result must be checked before it is dereferenced; a failed QVERIFY leaves the test here.
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("ab23456789"));
    QCOMPARE(Files::length(file("keep.bin")), 10);

    // A missing file is created empty; reading it yields nothing.
    QVERIFY(f.open(file("new.bin")));
    // At the end of the file read() gives 0, which is not a failure.
    QCOMPARE(f.read(buf, 4), 0);
    QVERIFY(f.close());
    QVERIFY(Files::isOrdinaryFile(file("new.bin")));
    QCOMPARE(Files::length(file("new.bin")), 0);
    // -1 tells a missing file from an empty one, whose length is 0.
    QCOMPARE(Files::length(file("none.bin")), -1);
}

void TestFileCalls::binaryFileRefusesReadOnlyAndSecondOpen()
{
    writeFile("ro.bin", "x");
    QVERIFY(QFile::setPermissions(file("ro.bin"), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    Files::BinaryFile f;
    QVERIFY(!f.open(file("ro.bin")));
    QCOMPARE(f.failure().kind, FailureKind::ReadOnly);
    QVERIFY(!f.failure().words.isEmpty());
    QVERIFY(!f.isOpen());

    writeFile("busy.bin", "x");
    // Both holders live in one process, where classic fcntl() record locks do not conflict with
    // each other, so the exclusion cannot rest on those alone.
    Files::BinaryFile first, second;
    QVERIFY(first.open(file("busy.bin")));
    QVERIFY(!second.open(file("busy.bin")));
    QCOMPARE(second.failure().kind, FailureKind::InUse);
    QVERIFY(first.close());
    // A refused open leaves the object usable: the same one succeeds once the first holder has
    // closed.
    QVERIFY(second.open(file("busy.bin")));
}

void TestFileCalls::otherOpenersAreKeptOut()
{
#ifndef Q_OS_WIN
    QSKIP("POSIX locks keep out only this program's kind; Windows keeps out every other opener");
#else
    // Share mode 0 both ways: a file another program has open is in use, at once rather than
    // after a wait, and one held here cannot be opened by another program.
    writeFile("held.bin", "x");
    // On Windows QFile shares its files for reading and writing, so the refusal below comes from
    // BinaryFile's own demand to be alone.
    QFile other(file("held.bin"));
    QVERIFY(other.open(QIODevice::ReadOnly));
    Files::BinaryFile f;
    QVERIFY(!f.open(file("held.bin")));
    QCOMPARE(f.failure().kind, FailureKind::InUse);
    QCOMPARE(f.failure().words, QStringLiteral("the file is in use"));
    // Reading beside a reader is allowed.
    QVERIFY(f.openForReading(file("held.bin")));
    QVERIFY(f.close());
    other.close();
    QVERIFY(f.open(file("held.bin")));
    QVERIFY(!other.open(QIODevice::ReadOnly));
    QVERIFY(f.close());
    QVERIFY(other.open(QIODevice::ReadOnly));
#endif
}

void TestFileCalls::binaryFileFaults_data()
{
    QTest::addColumn<int>("op");
    QTest::newRow("open") << int(Files::Faults::Op::Open);
    QTest::newRow("read") << int(Files::Faults::Op::Read);
    QTest::newRow("write") << int(Files::Faults::Op::Write);
    QTest::newRow("flush") << int(Files::Faults::Op::Flush);
    QTest::newRow("resize") << int(Files::Faults::Op::Resize);
}

void TestFileCalls::binaryFileFaults()
{
    QFETCH(int, op);
    writeFile("fault.bin", "abcdef");
    // The fault is armed before the file is opened, so that the row for Open can hit the very
    // first call.
    Files::Faults::failAt(Files::Faults::Op(op), "fault.bin");
    Files::BinaryFile f;
    bool ok = f.open(file("fault.bin"));
    char buf[8];
    // Asking for 8 bytes of a 6-byte file gives 6 and leaves the position at the end, so the write
    // that follows appends.
    if (ok)
        ok = f.read(buf, 8) == 6;
    if (ok)
        ok = f.write("xyzw", 4);
    // Each step runs only if the one before it succeeded, so the failure looked at below is that
    // of the operation the row names. By this point the file holds 10 bytes, and the resize cuts
    // it back to 6.
    if (ok)
        ok = f.resize(6);
    if (ok)
        ok = f.flush();
    QVERIFY(!ok);
    QCOMPARE(f.failure().words, QStringLiteral("simulated failure"));
    QCOMPARE(f.failure().file, file("fault.bin"));
    // close() succeeds even after a failure, and also in the row where the file was never opened.
    QVERIFY(f.close());
    if (Files::Faults::Op(op) == Files::Faults::Op::Write) {
        // A failing write is a short write: half of it reached the file.
        const auto content = Files::readAll(file("fault.bin"));
        QVERIFY(content);
        // Half of the four bytes xyzw is two, so xy follows the original abcdef.
        QCOMPARE(*content, QByteArray("abcdefxy"));
    }
    // The fault fires once.
    QVERIFY(f.open(file("fault.bin")));
}

void TestFileCalls::binaryFileOpenExistingNeverCreates()
{
    Files::BinaryFile f;
    QVERIFY(!f.openExisting(file("absent.bin")));
    QCOMPARE(f.failure().words, QStringLiteral("the file does not exist"));
    QCOMPARE(f.failure().kind, FailureKind::Missing);
    QVERIFY(!QFile::exists(file("absent.bin")));
    writeFile("present.bin", "abc");
    QVERIFY(f.openExisting(file("present.bin")));
    QCOMPARE(f.size(), 3);
    // The same rules as open(): read-only refused, one holder at a time.
    Files::BinaryFile second;
    // Tried while f still holds the file; the read-only check further down needs it closed first,
    // or it could meet the lock instead.
    QVERIFY(!second.openExisting(file("present.bin")));
    QCOMPARE(second.failure().kind, FailureKind::InUse);
    QVERIFY(f.close());
    QVERIFY(QFile::setPermissions(file("present.bin"), QFileDevice::ReadOwner));
    QVERIFY(!f.openExisting(file("present.bin")));
    QCOMPARE(f.failure().words, QStringLiteral("the file is read-only"));
    QCOMPARE(f.failure().kind, FailureKind::ReadOnly);
}

void TestFileCalls::folderFindsFilesByName()
{
    QVERIFY(QDir(m_dir.path()).mkpath("sub"));
    writeFile("sub/x.zip.1", "12345");
    // A folder with a part's name must not pass for a part, so length() has to look at the type
    // and not only at the size.
    QVERIFY(QDir(m_dir.path()).mkpath("sub/x.zip.2"));
    Files::Folder folder;
    // openOf() takes the path of a file and opens the folder around it. The file itself need not
    // exist: no x.zip is ever written here.
    QVERIFY(folder.openOf(file("sub/x.zip")));
    QCOMPARE(folder.fileName(), QStringLiteral("x.zip"));
    QCOMPARE(folder.filePath("x.zip.1"), file("sub/x.zip.1"));
    QCOMPARE(folder.length("x.zip.1"), 5);
    QCOMPARE(folder.length("x.zip.2"), -1); // a folder
    QCOMPARE(folder.length("x.zip.3"), -1);

    // Files are made and found in the folder that was opened, even once it has moved.
#ifdef Q_OS_WIN
    // Windows keeps a folder that is held open from moving; Wine lets it move and then loses
    // it, so here it stays where it is.
    const QString moved = QStringLiteral("sub");
#else
    const QString moved = QStringLiteral("moved");
    // From here on the path the folder was opened by leads nowhere. The calls below succeed only
    // if they work from the open folder and not from its stored path.
    QVERIFY(QDir(m_dir.path()).rename("sub", moved));
#endif
    Files::BinaryFile f;
    QVERIFY(!f.openExisting(folder, "x.zip.3"));
    QCOMPARE(f.failure().kind, FailureKind::Missing);
    // The path reported still says sub, although the folder is now called moved, so it serves for
    // messages and not for finding the file again.
    QCOMPARE(f.path(), file("sub/x.zip.3")); // named as the caller wrote it
    QVERIFY(f.openNew(folder, "x.zip.3"));
    QVERIFY(f.write("abc", 3));
    QVERIFY(f.close());
    QCOMPARE(TestFiles::readFile(file(moved + "/x.zip.3")), QByteArray("abc"));
    bool existed = false;
    QVERIFY(!f.openNew(folder, "x.zip.1", &existed));
    // The flag sets a name already taken apart from other reasons for failing. The old file is
    // left as it was, as its size of 5 below shows.
    QVERIFY(existed);
    QVERIFY(f.openExisting(folder, "x.zip.1"));
    QCOMPARE(f.sizeAtOpen(), 5);
    QVERIFY(f.close());
    QVERIFY(folder.remove("x.zip.3"));
    QVERIFY(!QFile::exists(file(moved + "/x.zip.3")));
    const Status again = folder.remove("x.zip.3");
    QVERIFY(!again);
    QCOMPARE(again.error().kind, FailureKind::Missing);
    QVERIFY(!again.error().words.isEmpty());

    // A bare name is in the current folder, and the messages keep it bare.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(file(moved)));
    Files::Folder here;
    const bool opened = here.openOf("x.zip");
    // The current folder belongs to the whole process. It is put back before the result is
    // checked, because a failing QVERIFY returns at once and would leave later tests in the wrong
    // place.
    QDir::setCurrent(before);
    QVERIFY(opened);
    QCOMPARE(here.filePath("x.zip.1"), QStringLiteral("x.zip.1"));
    // The current folder has changed back by now, so the bare name alone would no longer lead to
    // the file; the open folder still does.
    QCOMPARE(here.length("x.zip.1"), 5);

    Files::Folder missing;
    QVERIFY(!missing.openOf(file("nowhere/x.zip")));
    QVERIFY(!missing.failure().words.isEmpty());
    // A Folder that failed to open refuses each of these calls and does not fall back to the
    // current folder, where a file of that name might exist.
    QVERIFY(!f.openNew(missing, "x.zip.1"));
    QCOMPARE(missing.length("x.zip.1"), -1);
    QVERIFY(!missing.remove("x.zip.1"));
}

void TestFileCalls::folderKnowsWhetherItLivesInMemory_data()
{
    // Flushing is left out only where the system's own account of the folder says memory.
    QTest::addColumn<QString>("base");
    // The rows carry no expected answer, since a temporary folder lies in memory on one machine
    // and on the disk on another. The test asks QStorageInfo instead.
    QTest::newRow("shared memory") << "/dev/shm";
    QTest::newRow("temporary folder") << QDir::tempPath();
    QTest::newRow("on the disk") << "/var/tmp";
    QTest::newRow("current folder") << QDir::currentPath();
}

void TestFileCalls::folderKnowsWhetherItLivesInMemory()
{
    QFETCH(QString, base);
    // A base that is missing or cannot be written, such as a Unix path on Windows, skips its row
    // and does not fail it.
    QTemporaryDir dir(base + "/folder-XXXXXX");
    if (!dir.isValid())
        QSKIP(qPrintable(base + " cannot be written here"));
    const QByteArray type = QStorageInfo(dir.path()).fileSystemType();
    Files::Folder folder;
    QVERIFY(folder.openOf(dir.filePath("x.zip")));
    QCOMPARE(folder.inMemory(), type == "tmpfs" || type == "ramfs");
}

void TestFileCalls::readAllAndHead()
{
    writeFile("head.bin", QByteArray("0123456789abcdefXYZ"));
    const auto head = Files::readHead(file("head.bin"), 16);
    QVERIFY(head);
    QCOMPARE(*head, QByteArray("0123456789abcdef"));
    // The number is an upper limit: asking for 100 bytes of a 19-byte file gives all 19 and no
    // error.
    const auto whole = Files::readHead(file("head.bin"), 100);
    QVERIFY(whole);
    QCOMPARE(whole->size(), 19);
    const auto missing = Files::readAll(file("missing.bin"));
    QVERIFY(!missing.has_value());
    QCOMPARE(missing.error().kind, FailureKind::Missing);
    QVERIFY(!missing.error().words.isEmpty());
    QVERIFY(!QFile::exists(file("missing.bin"))); // reading never creates
}

QTEST_GUILESS_MAIN(TestFileCalls)
#include "test_filecalls.moc"
