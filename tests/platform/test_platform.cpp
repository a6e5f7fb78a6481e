/*
 * Checks the platform layer: numbers and clock, window placement, file handles, folders, safe
 * replacement of files, text files, settings and message boxes. Most file checks work in one
 * temporary folder that lasts for the whole run; those that list every name in a folder make one
 * of their own. Failures are provoked by arming a fault for an operation and a file name before
 * the call under test. Faults and message box answers are global state, so cleanup() clears them
 * after each function or row. The default locale and the settings folder are fixed once, before
 * the first check.
 */
#include "TestFiles.h"
#include "platform/Clock.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/NumberForms.h"
#include "platform/Settings.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void numericText_data();
    void numericText();
    void wholeValue_data();
    void wholeValue();
    void pattern_data();
    void pattern();
    void patternUsesLocaleSeparator();
    void generalDate();
    void clockSeconds();

    void centredOffset_data();
    void centredOffset();
    void centredPosition_data();
    void centredPosition();
    void twips_data();
    void twips();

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
    void replacementKeepsModeAndLink_data();
    void replacementKeepsModeAndLink();
    void replacementFaultsKeepOldFile_data();
    void replacementFaultsKeepOldFile();
    void callsNotOfferedAreSkipped_data();
    void callsNotOfferedAreSkipped();
    void readAllAndHead();
    void textLinesEndInCrLf();
    void textLinesFailureKeepsOldFile();

    void settingsRoundTrip();
    void messageBoxQueuedAnswers();
    void messageBoxRealDialog();

private:
    // Lives as long as the test object. What one function writes is still there for the next, so a
    // new check needs file names of its own.
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data)
    {
        TestFiles::writeFile(file(name), data);
    }
};

// Runs once before all checks; if a QVERIFY fails here, Qt Test runs none of them.
void TestPlatform::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale::c());
    // Must be set before the settings are first used, so that they are kept in the test folder and
    // not in the user's own configuration. settingsRoundTrip() checks the place.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

// Qt Test calls this after every function and every data row, failed ones too. A fault that never
// fired or an answer nobody took would otherwise hit the next check.
void TestPlatform::cleanup()
{
    Files::Faults::reset();
    MsgBox::reset();
}

void TestPlatform::numericText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "1440" << true << 1440.0;
    QTest::newRow("blanks around") << "  2  " << true << 2.0;
    QTest::newRow("decimal") << "1.5" << true << 1.5;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("minus") << "-3" << true << -3.0;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("exponent") << "1E3" << true << 1000.0;
    QTest::newRow("exponent signed") << "2.5e-1" << true << 0.25;
    // From here on the rows are refused texts, and their value column is not compared.
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("lone sign") << "-" << false << 0.0;
    QTest::newRow("lone point") << "." << false << 0.0;
    QTest::newRow("exponent without digits") << "1E" << false << 0.0;
    // Refused even though it could be read as 1440 with grouping; a comma is not skipped.
    QTest::newRow("thousands separator") << "1,440" << false << 0.0;
    QTest::newRow("blank inside") << "14 40" << false << 0.0;
    QTest::newRow("hex") << "&H10" << false << 0.0;
    // Blanks are allowed around the number, as in "  2  ", but not between the sign and its
    // digits.
    QTest::newRow("sign after blank") << " - 3" << false << 0.0;
}

void TestPlatform::numericText()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    QCOMPARE(Numbers::isNumeric(text), numeric);
    const auto v = Numbers::value(text);
    QCOMPARE(v.has_value(), numeric);
    // The value is read only where there is one; an empty optional must not be dereferenced.
    if (numeric)
        QCOMPARE(*v, value);
}

void TestPlatform::wholeValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("whole");
    // This row and the next fix the rule for halves: both 2.5 and 3.5 go to the even neighbour, so
    // one goes down and the other up.
    QTest::newRow("2.5 to even") << "2.5" << 2.0;
    QTest::newRow("3.5 to even") << "3.5" << 4.0;
    QTest::newRow("1440.5") << "1440.5" << 1440.0;
    QTest::newRow("1441.5") << "1441.5" << 1442.0;
    QTest::newRow("-2.5") << "-2.5" << -2.0;
    QTest::newRow("0.4") << "0.4" << 0.0;
    QTest::newRow("2.6") << "2.6" << 3.0;
    QTest::newRow("exponent") << "1.5E1" << 15.0;
}

void TestPlatform::wholeValue()
{
    QFETCH(QString, text);
    QFETCH(double, whole);
    // The result is dereferenced directly, so every row of this table must hold numeric text.
    QCOMPARE(*Numbers::wholeValue(text), whole);
}

void TestPlatform::pattern_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("#.00 quarter") << 0.25 << "#.00"
                                  << ".25";
    QTest::newRow("#.00 half") << 0.5 << "#.00"
                               << ".50";
    // With no digit before the point, zero is written as .00 and not as 0.00.
    QTest::newRow("#.00 zero") << 0.0 << "#.00"
                               << ".00";
    QTest::newRow("#.00 12.345 rounds up") << 12.345 << "#.00"
                                           << "12.35";
    // 1.005 is held as a double slightly below that value; the expected 1.01 follows the decimal
    // number, not the stored one.
    QTest::newRow("#.00 1.005 rounds up") << 1.005 << "#.00"
                                          << "1.01";
    QTest::newRow("#.00 negative") << -1.5 << "#.00"
                                   << "-1.50";
    QTest::newRow("#.00 negative below one") << -0.25 << "#.00"
                                             << "-.25";
    // Rounding the fraction up carries into the whole part and adds a digit.
    QTest::newRow("#.00 carries") << 9.999 << "#.00"
                                  << "10.00";
    QTest::newRow("#.00 large") << 86399.999 << "#.00"
                                << "86400.00";
    // 1000000 / 3 / 1024 is about 325.52, written with one decimal.
    QTest::newRow("0.0 estimate") << 1000000.0 / 3 / 1024 << "0.0"
                                  << "325.5";
    QTest::newRow("0.0 below one") << 0.04 << "0.0"
                                   << "0.0";
    QTest::newRow("0.0 half up") << 0.05 << "0.0"
                                 << "0.1";
    QTest::newRow("0.0 negative") << -2.25 << "0.0"
                                  << "-2.3";
    // Half away from zero: rounding to even would give 44.
    QTest::newRow("0 half away") << 44.5 << "0"
                                 << "45";
    QTest::newRow("0 below half") << 0.4 << "0"
                                  << "0";
    // The sign is dropped once the rounded value is zero, so no "-0" appears.
    QTest::newRow("0 negative zero") << -0.4 << "0"
                                     << "0";
    QTest::newRow("0 hundred") << 99.6 << "0"
                               << "100";
}

void TestPlatform::pattern()
{
    QFETCH(double, x);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(Numbers::format(x, pattern), text);
}

void TestPlatform::patternUsesLocaleSeparator()
{
    // Changes the default for the whole process. Both texts are made first and the C locale is put
    // back before anything is compared, since a failing comparison leaves the function at once.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = Numbers::format(0.25, QStringLiteral("#.00"));
    const QString estimate = Numbers::format(325.52, QStringLiteral("0.0"));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, QStringLiteral(",25"));
    QCOMPARE(estimate, QStringLiteral("325,5"));
}

void TestPlatform::generalDate()
{
    // Hour, minute and second have one digit each, so the expected text also shows that they are
    // filled up to two.
    const QDateTime when(QDate(2026, 12, 22), QTime(4, 5, 6));
    const QString text = Numbers::generalDate(when);
    // The C locale: short date, a blank, the long time without any zone name.
    QCOMPARE(text, QLocale::c().toString(when.date(), QLocale::ShortFormat) + " 04:05:06");
    QVERIFY(!text.contains(QStringLiteral("UTC")));
}

void TestPlatform::clockSeconds()
{
    // The reading under test is taken between two readings of the system time, so it must lie
    // between them unless midnight passes meanwhile.
    const double before = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    const double clock = ClockSeconds();
    const double after = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    QVERIFY(clock >= 0.0 && clock < 86400.0);
    if (after >= before) // not across midnight
        QVERIFY(clock >= before && clock <= after);
    // The cast cuts off the fraction, so 0.5 is added first to round to the nearest millisecond. A
    // reading finer than a millisecond would differ from its rounded value.
    QCOMPARE(clock * 1000, double(qint64(clock * 1000 + 0.5))); // whole milliseconds

    // A set clock moves on by its step at every reading, and reset() gives the system's back.
    Clock::setForTests(QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59, 750)), 500);
    QCOMPARE(ClockSeconds(), 86399.75);
    // The reading before moved the clock on by 500 ms: 23:59:59.750 becomes 00:00:00.250 of the
    // next day.
    QCOMPARE(Clock::now(), QDateTime(QDate(2026, 12, 23), QTime(0, 0, 0, 250)));
    Clock::reset();
    QVERIFY(qAbs(Clock::now().msecsTo(QDateTime::currentDateTime())) < 60 * 1000);
}

// The difference is first rounded to a whole number, halves to even, and then halved with the
// fraction cut off.
void TestPlatform::centredOffset_data()
{
    QTest::addColumn<double>("difference");
    QTest::addColumn<int>("offset");
    QTest::newRow("301") << 301.0 << 150;
    // -301 halved is -150.5 and becomes -150; rounding down would give -151.
    QTest::newRow("-301 truncates toward zero") << -301.0 << -150;
    QTest::newRow("300.5 rounds to even first") << 300.5 << 150;
    // 301.5 becomes 302 and half of it is 151. Halving first would give 150.75, cut to 150, so the
    // order of the steps matters.
    QTest::newRow("301.5 rounds to even first") << 301.5 << 151;
    QTest::newRow("zero") << 0.0 << 0;
    // 22275 halved is 11137.5, cut to 11137.
    QTest::newRow("large") << 28800.0 - 6525.0 << 11137;
}

void TestPlatform::centredOffset()
{
    QFETCH(double, difference);
    QFETCH(int, offset);
    QCOMPARE(Geometry::centredOffset(difference), offset);
}

void TestPlatform::centredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("at");
    // 1024 - 435 leaves 589, half of it cut to 294; 768 - 259 leaves 509, cut to 254.
    QTest::newRow("main window") << QRect(0, 0, 1024, 768) << QSize(435, 259) << QPoint(294, 254);
    QTest::newRow("odd difference") << QRect(0, 0, 800, 600) << QSize(421, 205) << QPoint(189, 197);
    // The screen's own origin is added to the offset: 1920 + (1024 - 424) / 2 = 2220.
    QTest::newRow("second screen")
        << QRect(1920, 0, 1024, 768) << QSize(424, 168) << QPoint(2220, 300);
    // The left edge may lie off the screen: 400 - 435 is -35, and half of it is cut toward zero to
    // -17. It is not held at 0.
    QTest::newRow("wider than the screen")
        << QRect(0, 0, 400, 300) << QSize(435, 259) << QPoint(-17, 20);
}

void TestPlatform::centredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, at);
    QCOMPARE(Geometry::centredPosition(screen, window), at);
}

void TestPlatform::twips_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // A pixel is 15 twips here: 6525 / 15 = 435.
    QTest::newRow("6525") << 6525 << 435;
    QTest::newRow("15") << 15 << 1;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("195 -> 13") << 195 << 13;
    QTest::newRow("7.5 px rounds to even") << 1 * 15 * 7 + 7 << 7; // 112 twips = 7.47 px
    QTest::newRow("negative") << -150 << -10;
}

void TestPlatform::twips()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(Geometry::twipsToPixels(twips), pixels);
}

// The kind tells probe() what to put on the disk, so each new word here needs its branch there.
void TestPlatform::probe_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ordinary");
    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("empty file") << "empty" << true;
    // The link is followed: what counts is the file it points to.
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

void TestPlatform::probe()
{
    QFETCH(QString, kind);
    QFETCH(bool, ordinary);
    // Stays empty when no branch below matches. The row "empty path" relies on that, and a
    // misspelt kind would end up testing the empty path too.
    QString path;
    if (kind == "regular") {
        writeFile("regular.bin", "data");
        path = file("regular.bin");
    } else if (kind == "empty") {
        writeFile("empty.bin", "");
        path = file("empty.bin");
    } else if (kind == "link") {
        writeFile("target.bin", "data");
        // Making the link may fail because it is there already; a link that leads to a file is
        // enough.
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
        // Nobody ever opens the other end, so a check that opened this pipe for reading in the
        // usual blocking way would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "socket") {
        path = file("sock");
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path is a short fixed array; the copy is cut to its size and ended with a zero byte.
        // The test folder's path must be short enough for the name to fit whole.
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        // Binding is what creates the socket's name in the folder. Closing the descriptor
        // afterwards does not remove it.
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

void TestPlatform::binaryFileNeverTruncates()
{
    writeFile("keep.bin", "0123456789");
    Files::BinaryFile f;
    QVERIFY(f.open(file("keep.bin")));
    QCOMPARE(f.size(), 10);
    QVERIFY(f.write("ab", 2));
    char buf[4];
    // Reading and writing share one position: the two bytes written move it to 2, so the read
    // begins with "2".
    QCOMPARE(f.read(buf, 4), 4);
    QCOMPARE(QByteArray(buf, 4), QByteArray("2345"));
    QVERIFY(f.flush());
    QVERIFY(f.close());
    const auto content = Files::readAll(file("keep.bin"));
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("ab23456789"));
    QCOMPARE(Files::length(file("keep.bin")), 10);

    // A missing file is created empty; reading it yields nothing.
    QVERIFY(f.open(file("new.bin")));
    // The end of the file is a count of 0, not a failure.
    QCOMPARE(f.read(buf, 4), 0);
    QVERIFY(f.close());
    QVERIFY(Files::isOrdinaryFile(file("new.bin")));
    QCOMPARE(Files::length(file("new.bin")), 0);
    // -1 tells a missing file from an empty one, whose length is 0.
    QCOMPARE(Files::length(file("none.bin")), -1);
}

void TestPlatform::binaryFileRefusesReadOnlyAndSecondOpen()
{
    writeFile("ro.bin", "x");
    // Takes away every write permission; open() wants to write as well as read and must refuse.
    QVERIFY(QFile::setPermissions(file("ro.bin"), QFileDevice::ReadOwner | QFileDevice::ReadUser));
    Files::BinaryFile f;
    QVERIFY(!f.open(file("ro.bin")));
    QCOMPARE(f.failure().kind, FailureKind::ReadOnly);
    QVERIFY(!f.failure().words.isEmpty());
    // A refused open leaves no file held, so the object can be used again.
    QVERIFY(!f.isOpen());

    writeFile("busy.bin", "x");
    // Both handles are in this one process. Classic POSIX record locks belong to the process and
    // would let the second in, but the refusal has to work here as well.
    Files::BinaryFile first, second;
    QVERIFY(first.open(file("busy.bin")));
    QVERIFY(!second.open(file("busy.bin")));
    QCOMPARE(second.failure().kind, FailureKind::InUse);
    QVERIFY(first.close());
    // Closing the first gives up its hold at once, and the object that was refused can be tried
    // again.
    QVERIFY(second.open(file("busy.bin")));
}

void TestPlatform::otherOpenersAreKeptOut()
{
#ifndef Q_OS_WIN
    QSKIP("POSIX locks keep out only this program's kind; Windows keeps out every other opener");
#else
    // Share mode 0 both ways: a file another program has open is in use, at once rather than
    // after a wait, and one held here cannot be opened by another program.
    writeFile("held.bin", "x");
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
    // The other direction: while the file is held here, even a plain reader is refused, until
    // close() lets it go.
    QVERIFY(!other.open(QIODevice::ReadOnly));
    QVERIFY(f.close());
    QVERIFY(other.open(QIODevice::ReadOnly));
#endif
}

// The enum travels through the table as an int and is cast back in the check.
void TestPlatform::binaryFileFaults_data()
{
    QTest::addColumn<int>("op");
    QTest::newRow("open") << int(Files::Faults::Op::Open);
    QTest::newRow("read") << int(Files::Faults::Op::Read);
    QTest::newRow("write") << int(Files::Faults::Op::Write);
    QTest::newRow("flush") << int(Files::Faults::Op::Flush);
    QTest::newRow("resize") << int(Files::Faults::Op::Resize);
}

void TestPlatform::binaryFileFaults()
{
    QFETCH(int, op);
    writeFile("fault.bin", "abcdef");
    // Armed with the bare name, while the failure reported further down carries the full path.
    Files::Faults::failAt(Files::Faults::Op(op), "fault.bin");
    Files::BinaryFile f;
    // The steps run in a chain that stops at the first failure, so one sequence serves every row:
    // each fault strikes at its own step and ok stays false from there on.
    bool ok = f.open(file("fault.bin"));
    char buf[8];
    if (ok)
        ok = f.read(buf, 8) == 6;
    // Reading all six bytes has moved the position to the end, so these four are appended.
    if (ok)
        ok = f.write("xyzw", 4);
    // Cuts the file back to its first length, removing the four bytes just written.
    if (ok)
        ok = f.resize(6);
    if (ok)
        ok = f.flush();
    QVERIFY(!ok);
    QCOMPARE(f.failure().words, QStringLiteral("simulated failure"));
    QCOMPARE(f.failure().file, file("fault.bin"));
    // Closing succeeds after any of these failures, also in the row where the file was never
    // opened.
    QVERIFY(f.close());
    if (Files::Faults::Op(op) == Files::Faults::Op::Write) {
        // A failing write is a short write: half of it reached the file.
        const auto content = Files::readAll(file("fault.bin"));
        QVERIFY(content);
        // The write began at position 6 and half of its four bytes arrived: "xy" after the old
        // "abcdef".
        QCOMPARE(*content, QByteArray("abcdefxy"));
    }
    // The fault fires once.
    QVERIFY(f.open(file("fault.bin")));
}

void TestPlatform::binaryFileOpenExistingNeverCreates()
{
    Files::BinaryFile f;
    QVERIFY(!f.openExisting(file("absent.bin")));
    QCOMPARE(f.failure().words, QStringLiteral("the file does not exist"));
    QCOMPARE(f.failure().kind, FailureKind::Missing);
    // The refusal must come without the side effect of open(), which makes a missing file.
    QVERIFY(!QFile::exists(file("absent.bin")));
    writeFile("present.bin", "abc");
    QVERIFY(f.openExisting(file("present.bin")));
    QCOMPARE(f.size(), 3);
    // The same rules as open(): read-only refused, one holder at a time.
    Files::BinaryFile second;
    QVERIFY(!second.openExisting(file("present.bin")));
    QCOMPARE(second.failure().kind, FailureKind::InUse);
    QVERIFY(f.close());
    QVERIFY(QFile::setPermissions(file("present.bin"), QFileDevice::ReadOwner));
    QVERIFY(!f.openExisting(file("present.bin")));
    QCOMPARE(f.failure().words, QStringLiteral("the file is read-only"));
    QCOMPARE(f.failure().kind, FailureKind::ReadOnly);
}

void TestPlatform::folderFindsFilesByName()
{
    QVERIFY(QDir(m_dir.path()).mkpath("sub"));
    writeFile("sub/x.zip.1", "12345");
    // A folder bearing the name of a part: length() must not take it for a file.
    QVERIFY(QDir(m_dir.path()).mkpath("sub/x.zip.2"));
    Files::Folder folder;
    // Takes the path of a file that need not exist; only its folder is opened. Nothing named x.zip
    // is ever written here.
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
    // Renamed while the Folder object holds it open, so the path it was opened with no longer
    // leads there. What follows works only if names are looked up in the held folder itself.
    QVERIFY(QDir(m_dir.path()).rename("sub", moved));
#endif
    Files::BinaryFile f;
    QVERIFY(!f.openExisting(folder, "x.zip.3"));
    QCOMPARE(f.failure().kind, FailureKind::Missing);
    QCOMPARE(f.path(), file("sub/x.zip.3")); // named as the caller wrote it
    QVERIFY(f.openNew(folder, "x.zip.3"));
    QVERIFY(f.write("abc", 3));
    QVERIFY(f.close());
    // The new file is found under the folder's present name, although path() still gives the old
    // one.
    QCOMPARE(TestFiles::readFile(file(moved + "/x.zip.3")), QByteArray("abc"));
    bool existed = false;
    // openNew() never takes over an existing file. The flag lets the caller tell this case from
    // other failures.
    QVERIFY(!f.openNew(folder, "x.zip.1", &existed));
    QVERIFY(existed);
    QVERIFY(f.openExisting(folder, "x.zip.1"));
    QCOMPARE(f.sizeAtOpen(), 5);
    QVERIFY(f.close());
    QVERIFY(folder.remove("x.zip.3"));
    QVERIFY(!QFile::exists(file(moved + "/x.zip.3")));
    const Status again = folder.remove("x.zip.3");
    QVERIFY(!again);
    // Removing a name that is already gone is a failure of kind Missing, not a silent success.
    QCOMPARE(again.error().kind, FailureKind::Missing);
    QVERIFY(!again.error().words.isEmpty());

    // A bare name is in the current folder, and the messages keep it bare.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(file(moved)));
    Files::Folder here;
    const bool opened = here.openOf("x.zip");
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked; a failing check would leave the function too early.
    QDir::setCurrent(before);
    QVERIFY(opened);
    QCOMPARE(here.filePath("x.zip.1"), QStringLiteral("x.zip.1"));
    // Still found after the current folder has changed back, because the folder itself is held,
    // not its name.
    QCOMPARE(here.length("x.zip.1"), 5);

    Files::Folder missing;
    QVERIFY(!missing.openOf(file("nowhere/x.zip")));
    QVERIFY(!missing.failure().words.isEmpty());
    // A Folder that failed to open refuses every call below; none falls back to the current
    // folder.
    QVERIFY(!f.openNew(missing, "x.zip.1"));
    QCOMPARE(missing.length("x.zip.1"), -1);
    QVERIFY(!missing.remove("x.zip.1"));
}

void TestPlatform::folderKnowsWhetherItLivesInMemory_data()
{
    // Flushing is left out only where the system's own account of the folder says memory.
    QTest::addColumn<QString>("base");
    QTest::newRow("shared memory") << "/dev/shm";
    // Whether this folder is in memory depends on the machine, so the table holds no expected
    // answer. The check asks QStorageInfo for the file system type instead.
    QTest::newRow("temporary folder") << QDir::tempPath();
    QTest::newRow("on the disk") << "/var/tmp";
    QTest::newRow("current folder") << QDir::currentPath();
}

void TestPlatform::folderKnowsWhetherItLivesInMemory()
{
    QFETCH(QString, base);
    QTemporaryDir dir(base + "/folder-XXXXXX");
    // Not every system has each of these folders, so a base that cannot be written skips its row
    // rather than failing it.
    if (!dir.isValid())
        QSKIP(qPrintable(base + " cannot be written here"));
    const QByteArray type = QStorageInfo(dir.path()).fileSystemType();
    Files::Folder folder;
    QVERIFY(folder.openOf(dir.filePath("x.zip")));
    QCOMPARE(folder.inMemory(), type == "tmpfs" || type == "ramfs");
}

namespace
{
// Every name in the folder, hidden ones included, so a left-over temporary file shows.
QStringList allNames(const QString& folder)
{
    // Hidden names must be asked for because the temporary file's name starts with a dot. Sorting
    // by name puts it first, which replacementKeepsModeAndLink() relies on.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

// New content can be gathered in a file without a name or in a named temporary one. The second row
// forces the named way by a fault on Op::Unnamed.
void TestPlatform::replacementKeepsModeAndLink_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed new file") << true;
    QTest::newRow("named new file") << false;
}

void TestPlatform::replacementKeepsModeAndLink()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX modes and symbolic links; fileKeepsItsAttributes checks what Windows keeps");
#else
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("target.txt");
    TestFiles::writeFile(path, "old content that is longer");
    // A mode that a new file would not get by itself under the common umask 022 (0644), so keeping
    // it can be seen afterwards.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // The superuser can give the file away; the replacement must then keep that owner.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 1234, 2345), 0);
    QVERIFY(QFile::link(path, dir.filePath("link.txt")));

    Files::Replacement r;
    // The replacement is opened through the link, so the fault names the link.
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, "link.txt");
    QVERIFY(r.open(dir.filePath("link.txt")));
    if (!unnamed) {
        // Named, short and hidden, whatever the length of the file's own name.
        QCOMPARE(r.isUnnamed(), false);
        const QStringList names = allNames(dir.path());
        // The link, its target and the temporary file.
        QCOMPARE(names.size(), 3);
        const QString temporary = names.first();
        // The five characters of the prefix and six more make 11.
        QVERIFY2(temporary.startsWith(".~bvk") && temporary.size() == 11, qPrintable(temporary));
    } else if (!r.isUnnamed()) {
        // A file system without unnamed files cannot show this way; the other row still covers the
        // named one.
        QSKIP("this file system offers no unnamed files");
    }
    // More room set aside than used leaves no trailing bytes.
    QVERIFY(r.reserve(100));
    // Only 8 of the 100 bytes set aside are used, so the finished file has to end after "new
    // text".
    QVERIFY(r.write("new ", 4));
    QVERIFY(r.write("text", 4));
    // Nothing changes before commit().
    const auto before = Files::readAll(path);
    QVERIFY(before);
    QCOMPARE(*before, QByteArray("old content that is longer"));
    QVERIFY(r.commit());

    const auto after = Files::readAll(path);
    QVERIFY(after);
    QCOMPARE(*after, QByteArray("new text"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    if (root) {
        QCOMPARE(int(st.st_uid), 1234);
        QCOMPARE(int(st.st_gid), 2345);
    }
    // The new content went to the link's target, and the link itself is still a link.
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
    QCOMPARE(allNames(dir.path()), QStringList({"link.txt", "target.txt"}));

    // Without commit() the old file stays, and nothing is left beside it.
    {
        Files::Replacement dropped;
        // Goes out of scope without commit(), so its destructor must drop the new content.
        QVERIFY(dropped.open(path));
        QVERIFY(dropped.write("lost", 4));
    }
    const auto kept = Files::readAll(path);
    QVERIFY(kept);
    QCOMPARE(*kept, QByteArray("new text"));
    QCOMPARE(allNames(dir.path()), QStringList({"link.txt", "target.txt"}));

    // The same object may be opened again after a commit. It replaces existing files only and does
    // not create a missing one.
    QVERIFY(!r.open(dir.filePath("missing.txt")));
    QCOMPARE(r.failure().words, QStringLiteral("the file does not exist"));
    QCOMPARE(r.failure().kind, FailureKind::Missing);
    QVERIFY(!QFile::exists(dir.filePath("missing.txt")));
#endif
}

void TestPlatform::replacementFaultsKeepOldFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("unnamed");
    using Op = Files::Faults::Op;
    // Six operations in two ways of holding the new content make twelve rows.
    for (const bool unnamed : {true, false}) {
        const char* kind = unnamed ? "unnamed" : "named";
        QTest::addRow("open, %s", kind) << int(Op::Open) << unnamed;
        QTest::addRow("reserve, %s", kind) << int(Op::Resize) << unnamed;
        QTest::addRow("write, %s", kind) << int(Op::Write) << unnamed;
        QTest::addRow("flush, %s", kind) << int(Op::Flush) << unnamed;
        QTest::addRow("close, %s", kind) << int(Op::Close) << unnamed;
        QTest::addRow("rename, %s", kind) << int(Op::Rename) << unnamed;
    }
}

void TestPlatform::replacementFaultsKeepOldFile()
{
    QFETCH(int, op);
    QFETCH(bool, unnamed);
    // Two faults may be armed for one file at once: this one forces the named way, the one below
    // is the failure under test.
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, "keep.txt");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("keep.txt");
    TestFiles::writeFile(path, "old");
    Files::Faults::failAt(Files::Faults::Op(op), "keep.txt");
    Files::Replacement r;
    // The chain stops at the step that carries the fault, and commit() is reached only if the
    // earlier steps worked.
    const bool ok = r.open(path) && r.reserve(11) && r.write("new content", 11) && r.commit();
    QVERIFY(!ok);
    QCOMPARE(r.failure().words, QStringLiteral("simulated failure"));
    const auto content = Files::readAll(path);
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("old"));
    // r is still in scope, so the temporary file must be gone as soon as the step has failed, not
    // only when the object is destroyed.
    QCOMPARE(allNames(dir.path()), QStringList({"keep.txt"}));
    QVERIFY(!r.replaced());
}

// These faults stand for calls a file system does not offer. Unlike those in
// replacementFaultsKeepOldFile_data(), they must not make the operation fail.
void TestPlatform::callsNotOfferedAreSkipped_data()
{
    QTest::addColumn<QList<int>>("missing");
    using Op = Files::Faults::Op;
    QTest::newRow("no unnamed files") << QList<int>{int(Op::Unnamed)};
    QTest::newRow("no owners") << QList<int>{int(Op::Owner)};
    QTest::newRow("no modes") << QList<int>{int(Op::Mode)};
    QTest::newRow("no room set aside") << QList<int>{int(Op::Allocate)};
    QTest::newRow("no folder flush") << QList<int>{int(Op::FolderFlush)};
    QTest::newRow("no locks") << QList<int>{int(Op::Lock)};
    QTest::newRow("none of them (FAT)")
        << QList<int>{int(Op::Unnamed),  int(Op::Owner),       int(Op::Mode),
                      int(Op::Allocate), int(Op::FolderFlush), int(Op::Lock)};
}

void TestPlatform::callsNotOfferedAreSkipped()
{
    QFETCH(QList<int>, missing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("plain.txt");
    TestFiles::writeFile(path, "old");
    // A folder's flush is named by the folder; every other call by the file.
    for (const int op : missing) {
        const auto call = Files::Faults::Op(op);
        Files::Faults::failAt(call, call == Files::Faults::Op::FolderFlush ? dir.path() : path);
    }
    // A good run stays good: the replacement and the binary handle work all the same.
    Files::Replacement r;
    QVERIFY2(r.open(path), qPrintable(r.failure().words));
    // The fault reached this file: its new content has a name.
    if (missing.contains(int(Files::Faults::Op::Unnamed)))
        QVERIFY(!r.isUnnamed());
    // Setting room aside is only a help: it reports success even in the rows where the system
    // refuses it.
    QVERIFY2(r.reserve(100), qPrintable(r.failure().words));
    QVERIFY2(r.write("new content", 11), qPrintable(r.failure().words));
    QVERIFY2(r.commit(), qPrintable(r.failure().words));
    QVERIFY(r.replaced());
    Files::BinaryFile f;
    QVERIFY2(f.open(path), qPrintable(f.failure().words));
    // Overwrites the first byte only, turning "new content" into "New content", which also shows
    // that opening did not truncate.
    QVERIFY(f.write("N", 1));
    QVERIFY2(f.flush(), qPrintable(f.failure().words));
    QVERIFY(f.close());
    const auto content = Files::readAll(path);
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("New content"));
    QCOMPARE(allNames(dir.path()), QStringList({"plain.txt"}));
}

void TestPlatform::readAllAndHead()
{
    writeFile("head.bin", QByteArray("0123456789abcdefXYZ"));
    // The limit of 16 cuts the 19 bytes short. Asking for more than the file holds, as below,
    // gives what is there and is no failure.
    const auto head = Files::readHead(file("head.bin"), 16);
    QVERIFY(head);
    QCOMPARE(*head, QByteArray("0123456789abcdef"));
    const auto whole = Files::readHead(file("head.bin"), 100);
    QVERIFY(whole);
    QCOMPARE(whole->size(), 19);
    const auto missing = Files::readAll(file("missing.bin"));
    QVERIFY(!missing.has_value());
    QCOMPARE(missing.error().kind, FailureKind::Missing);
    QVERIFY(!missing.error().words.isEmpty());
    QVERIFY(!QFile::exists(file("missing.bin"))); // reading never creates
}

void TestPlatform::textLinesEndInCrLf()
{
    writeFile("script.bat", QByteArray(500, 'z')); // an older, longer text is replaced whole
    QVERIFY(Files::writeTextLines(file("script.bat"), {"@ECHO OFF", "", "ECHO Done!"}));
    const auto content = Files::readAll(file("script.bat"));
    QVERIFY(content);
    // Every line gets its ending, the last one too, and an empty line is the ending alone. These
    // 25 bytes are all that is left of the former 500.
    QCOMPARE(*content, QByteArray("@ECHO OFF\r\n\r\nECHO Done!\r\n"));

    // A link at the name is replaced by the text, and what it pointed to stays; LF ends too.
    writeFile("victim.txt", "victim");
    QVERIFY(QFile::link(file("victim.txt"), file("list.sha256")));
    QVERIFY(Files::writeTextLines(file("list.sha256"), {"a", "b"}, Files::LineEnd::Lf));
    // The opposite of Replacement, which writes through a link to its target: here the name itself
    // becomes an ordinary file.
    QVERIFY(!QFileInfo(file("list.sha256")).isSymLink());
    QCOMPARE(Files::readAll(file("list.sha256")).value(), QByteArray("a\nb\n"));
    QCOMPARE(Files::readAll(file("victim.txt")).value(), QByteArray("victim"));
}

void TestPlatform::textLinesFailureKeepsOldFile()
{
    writeFile("old.bat", "old");
    // Armed for the text writer's own operation, after the old content is in place.
    Files::Faults::failAt(Files::Faults::Op::WriteText, "old.bat");
    const Status written = Files::writeTextLines(file("old.bat"), {"new"});
    QVERIFY(!written);
    QVERIFY(!written.error().words.isEmpty());
    const auto content = Files::readAll(file("old.bat"));
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("old"));
    // A folder in the way cannot be written as a file.
    QVERIFY(QDir(m_dir.path()).mkpath("dir.bat"));
    QVERIFY(!Files::writeTextLines(file("dir.bat"), {"x"}));
}

void TestPlatform::settingsRoundTrip()
{
    // Nothing is stored yet, so the default comes back. This has to come before the save, after
    // which the stored value wins over the same default.
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("1440"));
    QVERIFY(Settings::save("SplitSize", "700"));
    QCOMPARE(Settings::get("SplitSize", "1440"), QStringLiteral("700"));
#ifdef Q_OS_WIN
    // The store is the user's part of the registry, under the application title.
    QCOMPARE(Settings::location(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Bravik  2000"));
    const QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Bravik  2000\\Settings"),
                             QSettings::NativeFormat);
    // Read with QSettings directly, so that the test does not rely on the code under test to find
    // its own value.
    QCOMPARE(registry.value(QStringLiteral("SplitSize")).toString(), QStringLiteral("700"));
    return;
#endif
    // The store lives under the application title, in section "Settings", in the test folder.
    QVERIFY(Settings::location().startsWith(m_dir.path()));
    QVERIFY(Settings::location().contains(QStringLiteral("Bravik  2000")));
    QFile f(Settings::location());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read as raw text, which fixes its form on the disk: a section line and
    // key=value.
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("[Settings]"));
    QVERIFY(text.contains("SplitSize=700"));
}

void TestPlatform::messageBoxQueuedAnswers()
{
    // Answers are used up in the order they were queued, one for each box, and no dialog opens.
    MsgBox::setNextAnswer(MsgBox::No);
    MsgBox::setNextAnswer(MsgBox::Yes);
    QCOMPARE(MsgBox::show(nullptr, "first", MsgBox::YesNo | MsgBox::Question, "T1"),
             int(MsgBox::No));
    QCOMPARE(MsgBox::show(nullptr, "second", MsgBox::YesNo, "T2"), int(MsgBox::Yes));
    const auto shown = MsgBox::shown();
    // The count starts from an empty record, so no earlier function may leave shown boxes behind.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QStringLiteral("first"));
    QCOMPARE(shown[0].style, MsgBox::YesNo | MsgBox::Question);
    QCOMPARE(shown[1].title, QStringLiteral("T2"));
}

void TestPlatform::messageBoxRealDialog()
{
    // Without a queued answer a real modal box appears with the style's buttons and icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    int buttonCount = 0;
    bool yesIsDefault = false;
    // show() blocks until the box is closed, so the click has to be arranged beforehand. The timer
    // fires once the box runs its own event loop and is the active modal window.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        title = box->windowTitle();
        buttonCount = box->buttons().size();
        // defaultButton() and button() return different pointer types; the cast brings them to the
        // same one for the comparison.
        yesIsDefault =
            static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        // Ends the modal loop, so show() returns with No. What was seen is compared only
        // afterwards, when the box is gone.
        box->button(QMessageBox::No)->click();
    });
    const int answer =
        MsgBox::show(nullptr, "Overwrite?", MsgBox::YesNo | MsgBox::Question, "Overwrite Warning");
    QCOMPARE(answer, int(MsgBox::No));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(title, QStringLiteral("Overwrite Warning"));
    QCOMPARE(buttonCount, 2);
    QVERIFY(yesIsDefault);

    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        // The style names no buttons, so the box has Ok alone, and Escape then counts as pressing
        // it.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(MsgBox::show(nullptr, "x", MsgBox::Critical, "File Read Error"), int(MsgBox::Ok));

    // A lone carriage return separates lines on screen; the recorded text keeps it.
    QString boxText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        boxText = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(MsgBox::show(nullptr, "Output file (a) already exists.\rAre you sure?", MsgBox::YesNo,
                          "Overwrite Warning"),
             int(MsgBox::Yes));
    // Only the text on screen is changed: \r becomes \n there, while the record checked below
    // keeps what the caller passed.
    QCOMPARE(boxText, QStringLiteral("Output file (a) already exists.\nAre you sure?"));
    QCOMPARE(MsgBox::shown().last().text,
             QStringLiteral("Output file (a) already exists.\rAre you sure?"));
}

// The message box check needs widgets, so this main makes a full QApplication.
QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
