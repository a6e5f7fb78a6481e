// The encode and split/join windows on the file systems of USB sticks, which have no owners,
// no modes and no unnamed files: FAT32 through fusefat, exFAT through exfat-fuse. Both are
// mounted from image files here, which needs the superuser and the tools; without them the
// cases are skipped with a message that names what is missing.
#include "ProgramState.h"
#include "TestFiles.h"
#include "app/frmMain.h"
#include "encode/EncodedFile.h"
#include "encode/Module1.h"
#include "encode/ui/Form3a.h"
#include "encode/ui/frmPassword.h"
#include "platform/Settings.h"
#include "platform/ui/MessageBox.h"
#include "split/DialogDriver.h"
#include "split/ui/basCommonDialog.h"
#include "split/ui/frmsplit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace
{
// Looks only in the four listed directories, sbin first, and does not consult PATH. The result is
// empty when the tool is not there, which the mount functions test for before they run anything.
QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs a tool to its end; its output when it failed.
bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    // Standard error is merged into standard output, so a tool's complaint ends up in the text
    // that becomes the skip message.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // True only for a tool that started, ended by itself within 30 seconds and returned 0. A
    // crash, a timeout or a program that cannot be started all count as failure.
    const bool ok =
        p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Filled in on success too: mountExfat reads the loop device's name this way, and trimming the
    // newline makes it usable as an argument.
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return ok;
}

// The window of that kind that the main menu opened (the windows have no parent).
template <class T> T* shownWindow()
{
    // Hidden windows of the same kind are passed over; with several visible ones the first in Qt's
    // list wins, and with none the result is null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

QStringList allNames(const QString& folder)
{
    // Hidden and system entries are listed so that a leftover temporary file cannot go unnoticed.
    // Sorting by name lets the tests compare with a fixed list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file system mounted from an image file for as long as the object lives.
struct Mounted {
    QString point;
    // Loop device to detach at the end, empty when none was attached.
    QString loop;
    QString whyNot; // empty when mounted

    ~Mounted()
    {
        // A plain unmount fails while something still uses the mount; the lazy one then detaches
        // it from the tree at once. It comes before losetup because the mounted file system holds
        // the loop device open.
        if (whyNot.isEmpty() && !run(tool("umount"), {point}))
            run(tool("umount"), {"-l", point});
        // Tested apart from whyNot, since a loop device may have been attached even though
        // mounting through it failed.
        if (!loop.isEmpty())
            run(tool("losetup"), {"-d", loop});
    }
};

// Both only where initTestCase mounts the images, which is not on Windows.
[[maybe_unused]] void mountFat(Mounted& m, const QString& image)
{
    const QString mkfs = tool("mkfs.vfat"), fuse = tool("fusefat");
    if (mkfs.isEmpty() || fuse.isEmpty()) {
        m.whyNot = "mkfs.vfat or fusefat is missing (Debian packages dosfstools, fusefat)";
        return;
    }
    QString out;
    // The steps run in order and stop at the first failure: a 64 MB sparse file, a FAT32 system
    // forced onto it, then the mount. Leaving whyNot empty is what marks success.
    if (!run(tool("truncate"), {"-s", "64M", image}) || !run(mkfs, {"-F", "32", image}, &out) ||
        !run(fuse, {"-o", "rw+", image, m.point}, &out))
        m.whyNot = "FAT32 image could not be made or mounted: " + out;
}

[[maybe_unused]] void mountExfat(Mounted& m, const QString& image)
{
    const QString mkfs = tool("mkfs.exfat"), fuse = tool("mount.exfat-fuse");
    if (mkfs.isEmpty() || fuse.isEmpty()) {
        m.whyNot = "mkfs.exfat or mount.exfat-fuse is missing (Debian packages exfatprogs, "
                   "exfat-fuse)";
        return;
    }
    QString out;
    if (!run(tool("truncate"), {"-s", "64M", image}) || !run(mkfs, {image}, &out)) {
        m.whyNot = "exFAT image could not be made: " + out;
        return;
    }
    // exfat-fuse wants a block device; a loop device gives one, else try the image itself.
    QString loop;
    // The prefix test accepts only output that begins with a device path, because run also
    // captures whatever losetup writes to standard error.
    if (!tool("losetup").isEmpty() && run(tool("losetup"), {"-f", "--show", image}, &loop) &&
        loop.startsWith("/dev/")) {
        // Stored before the mount is tried, so that the destructor detaches the device whether or
        // not the mount succeeds.
        m.loop = loop;
        if (run(fuse, {loop, m.point}, &out))
            return;
    }
    if (!run(fuse, {image, m.point}, &out))
        m.whyNot = "exFAT image could not be mounted: " + out;
}

// Letters, digits and other bytes, so that the cipher has something to change and to keep.
QByteArray content(qsizetype n)
{
    QByteArray bytes = TestFiles::randomBytes(n, 5);
    // Every third byte becomes a lowercase letter: index 0 gives 'a', 3 gives 'd', 24 gives 'y'
    // and 27 wraps round to 'b'. The bytes between stay as randomBytes made them.
    for (qsizetype i = 0; i < n; i += 3)
        bytes[i] = char('a' + i % 26);
    return bytes;
}
} // namespace

// Drives the real windows through their actions, buttons and key presses, and checks the files
// they leave on each stick. The images are mounted once in initTestCase and shared by all rows;
// init and cleanup give each row a new main window and an emptied stick. Modal dialogs block the
// test while they are open, so their answers come from timers or handlers set up beforehand.
class TestFileSystems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void encodeAndDecode_data();
    void encodeAndDecode();
    void splitAndJoin_data();
    void splitAndJoin();

private:
    QString mounted(); // the current row's mount point, or skips
    void answerPassword(const QString& password);

    // Declared before the two mounts: members are destroyed in reverse order, so the file systems
    // are unmounted before the folder holding their mount points and images is removed.
    QTemporaryDir m_dir;
    QString m_home;
    std::unique_ptr<Mounted> m_fat;
    std::unique_ptr<Mounted> m_exfat;
    frmMain* m_main = nullptr;
    QTimer* m_boxWatch = nullptr;
    QStringList m_boxes; // message boxes that appeared: each is closed and failed on
};

void TestFileSystems::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("FAT and exFAT images are mounted with Linux's FUSE tools");
#else
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
    // The tests close and delete windows between rows; without this, closing the last one would
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    m_home = QDir::currentPath();
    m_fat = std::make_unique<Mounted>();
    m_exfat = std::make_unique<Mounted>();
    for (Mounted* m : {m_fat.get(), m_exfat.get()}) {
        m->point = m_dir.filePath(m == m_fat.get() ? "fat" : "exfat");
        QVERIFY(QDir().mkpath(m->point));
    }
    // The reason is stored instead of skipping here, so each row is reported as skipped with its
    // own message.
    if (::geteuid() != 0) {
        m_fat->whyNot = m_exfat->whyNot = "mounting an image needs the superuser";
        return;
    }
    mountFat(*m_fat, m_dir.filePath("fat.img"));
    mountExfat(*m_exfat, m_dir.filePath("exfat.img"));
#endif
}

void TestFileSystems::cleanupTestCase()
{
    m_fat.reset();
    m_exfat.reset();
}

void TestFileSystems::init()
{
    ProgramState::forgetChoices();
    m_main = new frmMain;
    m_boxes.clear();
    m_boxWatch = new QTimer;
    m_boxWatch->setInterval(50);
    // A message box runs its own event loop inside the click that raised it, so only a timer can
    // get at it. The text is kept and the box rejected, which lets the blocked test continue and
    // then fail on m_boxes.
    connect(m_boxWatch, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_boxes << box->text();
            box->reject();
        }
    });
    m_boxWatch->start();
}

void TestFileSystems::cleanup()
{
    delete m_boxWatch;
    m_boxWatch = nullptr;
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
    // The windows have no parent; deleting one deletes its menus, top-level widgets too.
    QList<QPointer<QWidget>> windows;
    // Guarded pointers are collected first: one that goes away along with another window turns
    // null, and deleting null does nothing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<Form3a*>(w) || qobject_cast<frmsplit*>(w))
            windows << w;
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    delete m_main;
    m_main = nullptr;
    MsgBox::reset();
    // Browsing made the folder the current one, which would keep it from being unmounted.
    QDir::setCurrent(m_home);
    for (Mounted* m : {m_fat.get(), m_exfat.get()}) {
        if (m && m->whyNot.isEmpty()) {
            // Both tests use the same mounts and compare the complete folder listing, so files
            // left by one row would fail the next.
            QDir folder(m->point);
            for (const QString& name : allNames(m->point))
                folder.remove(name);
        }
    }
    // Comes last because a failed check returns at once, and the cleaning above has to be done
    // either way. It also fails a row whose own checks passed.
    QVERIFY2(m_boxes.isEmpty(), qPrintable("a message appeared: " + m_boxes.join(" / ")));
}

// Gives the reason back behind a "skip:" prefix because QSKIP only returns from the function it
// stands in; the test itself has to call it.
QString TestFileSystems::mounted()
{
    QFETCH(QString, fileSystem);
    const Mounted* m = fileSystem == "FAT32" ? m_fat.get() : m_exfat.get();
    return m->whyNot.isEmpty() ? m->point : QString("skip:" + m->whyNot);
}

// Has to be called before the click that asks for the password, since that click does not return
// while the dialog is open. Each call answers one dialog, typing the same password into both
// fields.
void TestFileSystems::answerPassword(const QString& password)
{
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, password] {
        auto* d = qobject_cast<frmPassword*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before typing, because key events may run the event loop and a second tick would
        // type the password again. Deletion is deferred since this code runs from the timer's own
        // signal.
        poll->stop();
        poll->deleteLater();
        auto* one = d->findChild<QLineEdit*>("txtPassword");
        auto* two = d->findChild<QLineEdit*>("txtPassCheck");
        QTest::keyClicks(one, password);
        QTest::keyClick(one, Qt::Key_Return);
        QTest::keyClicks(two, password);
        QTest::keyClick(two, Qt::Key_Return);
    });
    poll->start();
}

void TestFileSystems::encodeAndDecode_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::newRow("FAT32") << "FAT32";
    QTest::newRow("exFAT") << "exFAT";
}

void TestFileSystems::encodeAndDecode()
{
    const QString folder = mounted();
    if (folder.startsWith("skip:"))
        QSKIP(qPrintable(folder.mid(5)));
    const QByteArray plain = content(700 * 1024);
    const QString file = folder + "/Report.txt";
    TestFiles::writeFile(file, plain);

    m_main->findChild<QAction*>("mnuenc")->trigger();
    QPointer<Form3a> w = shownWindow<Form3a>();
    QVERIFY(w && w->isVisible());
    // Registered before the click on cmdBrowse, which returns only after the file dialog has
    // closed.
    DialogDriver::whenShown([&](QFileDialog* d) {
        d->setDirectory(folder); // the person walks to the stick
        DialogDriver::typeAndAccept(d, "Report.txt");
        // QFAIL leaves only this handler, so the dialog is rejected first; otherwise the click
        // would stay blocked.
        if (d->isVisible()) {
            d->reject();
            QFAIL("the dialog did not take the name");
        }
    });
    QTest::mouseClick(w->findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
    QCOMPARE(w->findChild<QLineEdit*>("txtFile")->text(), file);
    auto* encode = w->findChild<QPushButton*>("cmdEncipher");
    auto* decode = w->findChild<QPushButton*>("cmdDecipher");
    QVERIFY(encode->isEnabled());

    // Age's format first, then the 1.26 one, each there and back on the stick.
    auto* format = w->findChild<QComboBox*>("cmbFormat");
    QCOMPARE(format->currentIndex(), 0);
    answerPassword("stick");
    QTest::mouseClick(encode, Qt::LeftButton);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    QVERIFY(TestFiles::readFile(file).startsWith("age-encryption.org/v1\n"));
    // Nothing but the file itself may remain, so a temporary or backup copy left on the stick
    // fails here.
    QCOMPARE(allNames(folder), QStringList({"Report.txt"}));
    answerPassword("stick");
    QTest::mouseClick(decode, Qt::LeftButton);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    QVERIFY(TestFiles::readFile(file) == plain);
    QCOMPARE(allNames(folder), QStringList({"Report.txt"}));

    format->setFocus();
    QTest::keyClick(format, Qt::Key_Down);
    QCOMPARE(format->currentIndex(), 1);
    answerPassword("stick");
    QTest::mouseClick(encode, Qt::LeftButton);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    // Process changes the bytes in place, so it works on a copy. The expected file is the
    // signature, the password digest, a line break and then the enciphered bytes.
    QByteArray expected = plain;
    Encoded::Process(expected, "stick");
    QVERIFY(TestFiles::readFile(file) ==
            Encoded::Signature + PasswordDigest("stick") + "\r\n" + expected);
    QVERIFY(decode->isEnabled());
    QCOMPARE(allNames(folder), QStringList({"Report.txt"}));

    answerPassword("stick");
    QTest::mouseClick(decode, Qt::LeftButton);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    QVERIFY(TestFiles::readFile(file) == plain);
    QVERIFY(encode->isEnabled());
    QCOMPARE(allNames(folder), QStringList({"Report.txt"}));
}

void TestFileSystems::splitAndJoin_data()
{
    encodeAndDecode_data();
}

void TestFileSystems::splitAndJoin()
{
    const QString folder = mounted();
    if (folder.startsWith("skip:"))
        QSKIP(qPrintable(folder.mid(5)));
    const QByteArray data = content(250 * 1024);
    TestFiles::writeFile(folder + "/movie.bin", data);
    // Saved before the window is opened, so that the setting is already there when the window
    // comes up.
    QVERIFY(Settings::save("InitDir", folder));

    m_main->findChild<QAction*>("mnuFileSplit")->trigger();
    QPointer<frmsplit> w = shownWindow<frmsplit>();
    QVERIFY(w && w->isVisible());
    // Makes the join remove the parts, which the last listing relies on.
    w->findChild<QCheckBox*>("chkDeleteParts")->setCheckState(Qt::Checked);
    DialogDriver::whenShown([&](QFileDialog* d) {
        d->setDirectory(folder);
        DialogDriver::typeAndAccept(d, QStringLiteral("movie.bin"));
        if (d->isVisible()) {
            d->reject();
            QFAIL("the dialog did not take the name");
        }
    });
    w->findChild<QAction*>("mnuBrowse")->trigger();
    QCOMPARE(w->findChild<QLineEdit*>("txtFileName")->text(), QStringLiteral("movie.bin"));
    QLineEdit* size = w->findChild<QComboBox*>("cmbSplitSize")->lineEdit();
    size->selectAll();
    QTest::keyClick(size, Qt::Key_Delete);
    QTest::keyClicks(size, "100");

    QAction* split = w->findChild<QAction*>("mnuSplit");
    QVERIFY(split->isEnabled());
    split->trigger();
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    // 250 KB cut at 100 KB gives three parts of 102400, 102400 and 51200 bytes, plus the script
    // and the checksum file.
    QCOMPARE(allNames(folder), QStringList({"movie.bin", "movie.bin.1", "movie.bin.2",
                                            "movie.bin.3", "movie.bin.bat", "movie.bin.sha256"}));
    QVERIFY(TestFiles::readFile(folder + "/movie.bin.1") == data.left(100 * 1024));
    // The last part starts at byte 204800 and holds the remaining 51200. The second part is
    // covered by the comparison after the join.
    QVERIFY(TestFiles::readFile(folder + "/movie.bin.3") == data.mid(200 * 1024));

    // With the original gone, the comparison below can only succeed on a file that the join wrote.
    QVERIFY(QFile::remove(folder + "/movie.bin"));
    QAction* join = w->findChild<QAction*>("mnujoin");
    QVERIFY(join->isEnabled());
    join->trigger();
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(" / ")));
    QVERIFY(TestFiles::readFile(folder + "/movie.bin") == data);
    // The parts and the script are deleted after the join.
    QCOMPARE(allNames(folder), QStringList({"movie.bin"}));
}

QTEST_MAIN(TestFileSystems)
#include "test_filesystems.moc"
