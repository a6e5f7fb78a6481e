// The command line as a user's shell runs it: the built program as a process with no display,
// no platform chosen and standard input closed.
#include "BuiltProgram.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "cli/Progress.h"
#include "encode/Module1.h"
#include "encode/ui/Form3a.h"
#include "encode/ui/frmPassword.h"
#include "platform/Settings.h"
#include "platform/ui/MessageBox.h"
#include "split/ui/frmsplit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <memory>

#include <functional>

#include <unistd.h>

using TestFiles::readFile;

namespace
{

using BuiltProgram::Ran;

// Declared ahead because storedSettings, which stands before the definition, calls it.
QMap<QString, QByteArray> snapshot(const QString& folder);

// The window's stored choices as they are now: the files of the configuration folder, or on
// Windows the values under the program's key in the registry.
QMap<QString, QByteArray> storedSettings()
{
#ifdef Q_OS_WIN
    QMap<QString, QByteArray> all;
    const QSettings s(QStringLiteral("HKEY_CURRENT_USER\\Software\\Bravik  2000"),
                      QSettings::NativeFormat);
    for (const QString& key : s.allKeys())
        all.insert(key, s.value(key).toString().toUtf8());
    return all;
#else
    // initTestCase sets this variable to the test's own configuration folder, the same one run()
    // hands to the program, so a change made by either would be seen.
    return snapshot(qEnvironmentVariable("XDG_CONFIG_HOME"));
#endif
}

// Everything in a folder tree with its content, to see that nothing there changed.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> all;
    // Keys are full paths, since files in different subfolders may share a name. Folders
    // themselves are not recorded, just the files in them.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(path, readFile(path));
    }
    return all;
}

// Types text key by key, letters beyond ASCII included.
void typeText(QWidget* w, const QString& text)
{
    // The loop goes by UTF-16 units. The letters typed here each fit in one; a character beyond
    // U+FFFF would arrive as two halves.
    for (const QChar c : text) {
        // keyClick with a char serves ASCII alone. Other letters are sent as an event that carries
        // the text and an unknown key, which is what a line edit reads its input from.
        if (c.unicode() < 0x80)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

// Most tests start the built program through run() and look at its status, its two outputs and the
// files it leaves. Two also drive the windows inside this process, to compare their result with
// the command line's. Each row gets a new work folder from init; the configuration folder lies
// beside it and lasts for the whole run.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void split_data();
    void split();
    void refusedNameGetsItsParts();
    void join_data();
    void join();
    void statuses_data();
    void statuses();
    void stoppedSplit();
    void verifyPrintsEachPart();
    void progressFitsTheTerminal_data();
    void progressFitsTheTerminal();
    void nameNotValidText();
    void passwordFromStandardInput();
    void encodeThenDecode_data();
    void encodeThenDecode();
    void wrongPasswordLeavesTheFile();
    void encodedHereDecodedInTheWindow();
    void onATerminal();

private:
    // The program in folder, as a script would start it.
    Ran run(const QStringList& args, const QString& folder);
    // Valid from init onwards, which sets m_work; a _data function runs before that and must not
    // use it.
    QString work(const QString& name) const { return m_work.filePath(name); }
    QString config() const { return m_dir.filePath(QStringLiteral("config")); }
    template <class T> void whenModal(std::function<void(T*)> act);

    QTemporaryDir m_dir;
    QDir m_work;
    // The folder the tests were started in. split() changes the current folder for its window, and
    // cleanup returns here.
    QString m_home;
    // Held by pointer so that init can start a new watch for each row and cleanup can end it.
    std::unique_ptr<WindowDriver::UnexpectedBoxes> m_boxes;
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(BuiltProgram::commandLine()).isExecutable(),
             qPrintable(BuiltProgram::commandLine()));
    // Set before any window or setting is used, so where settings are files, the tests write
    // theirs to the temporary folder and leave the user's alone.
    qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
    // By default the application quits when its last window closes. The tests open and delete
    // windows one after another, and the later ones still need their event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    m_home = QDir::currentPath();

#ifndef Q_OS_WIN
    // The environment below must really lack a display: the windows cannot start in it, and
    // say so in one line instead of an abort. (Windows always has its desktop.)
    QDir(m_dir.path()).mkpath(QStringLiteral("nowhere"));
    // With no arguments the program opens its windows, which makes this a test of run() as well:
    // if a display were still reachable, the program would not end with this message.
    const Ran windows = run({}, m_dir.filePath(QStringLiteral("nowhere")));
    QVERIFY(windows.ended);
    QCOMPARE(windows.status, 1);
    // Counting the line feeds makes sure that the message is the whole output, with no abort text
    // from the platform library behind it.
    QVERIFY2(windows.err.startsWith("bravik2000: no display to open the windows on") &&
                 windows.err.count('\n') == 1,
             windows.err.constData());
#endif
}

void TestCli::init()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("work"));
    m_work = QDir(m_dir.filePath(QStringLiteral("work")));
    // A window test here expects no message box; one that appears is closed and reported.
    m_boxes = std::make_unique<WindowDriver::UnexpectedBoxes>();
}

void TestCli::cleanup()
{
    // The answer is read first, because the next line destroys the watcher that holds it.
    const bool unexpectedBox = m_boxes->seen();
    m_boxes.reset();
    QVERIFY2(!unexpectedBox, "a message box appeared that the test did not answer");
    // Modal windows can be stacked, so the active one is asked for again after each close until
    // none is left.
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
    MsgBox::reset();
    // Done before the folders are removed: split() leaves the window folder as the current one,
    // and Windows does not delete a process's current folder.
    QDir::setCurrent(m_home);
    QDir(m_dir.filePath(QStringLiteral("work"))).removeRecursively();
    QDir(m_dir.filePath(QStringLiteral("window"))).removeRecursively();
}

Ran TestCli::run(const QStringList& args, const QString& folder)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    // The program gets the configuration folder by name as well, so this run does not depend on
    // what the copied environment holds.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
#ifdef Q_OS_WIN
    p.setStandardInputFile(QProcess::nullDevice()); // no console to type a password on
#else
    // The modifier runs in the child between fork and the start of the program, where only
    // async-signal-safe calls are allowed; close is one. Descriptor 0 is then not open at all,
    // which is stricter than an empty input, since the next file opened would be given that
    // number.
    p.setChildProcessModifier([] { ::close(STDIN_FILENO); });
#endif
    return BuiltProgram::run(p, args);
}

void TestCli::stoppedSplit()
{
#ifdef Q_OS_WIN
    QSKIP("SIGTERM is POSIX; a console's Ctrl-C cannot be sent to a process under Wine");
#endif
    // Many small parts, so that the run is still writing when the signal comes.
    const QByteArray source = TestFiles::randomBytes(24 << 20, 21);
    // These are 25,165,824 bytes; in parts of 1024 they make 24,576, which stays below the 32766
    // parts a split may have.
    TestFiles::writeFile(work(QStringLiteral("big.bin")), source);
    // Not through run(), which hands back a finished result: the process has to be reachable while
    // it is still writing.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_work.path());
    p.start(BuiltProgram::commandLine(), {"split", "big.bin", "--size", "1"});
    QVERIFY(p.waitForStarted());
    // The hundredth part proves that writing is well under way and that there are whole parts to
    // look at afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(work(QStringLiteral("big.bin.100"))), 60000);
    p.terminate(); // SIGTERM
    QVERIFY(p.waitForFinished(60000));
    // A fast machine may finish the split before the signal arrives. Such a run shows nothing
    // about stopping, so it is skipped, not failed.
    if (p.exitCode() == 0)
        QSKIP("the split ended before the signal came");
    // A process that the signal itself had killed would count as a crash. A normal exit shows that
    // the program caught it and ended on its own.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 128 and the signal's number, 15 for SIGTERM.
    QCOMPARE(p.exitCode(), 143);
    // Stopped, which is no write error.
    const QByteArray said = p.readAllStandardError();
    QCOMPARE(said, QByteArray("bravik2000: big.bin: stopped; the parts not known to be whole "
                              "were removed, so split it again\n"));
    // What is left is whole parts, no script and the mark, which the join refuses.
    QVERIFY(!QFileInfo::exists(work(QStringLiteral("big.bin.bat"))));
    QVERIFY(QFileInfo::exists(work(QStringLiteral("big.bin.splitting"))));
    int k = 1;
    // Part k holds the 1024 bytes from (k - 1) * 1024 on, so part 2 starts at 1024. Comparing
    // content also proves the length, and a part cut off in the middle would fail here. The loop
    // leaves k at the first number that has no part.
    for (; QFileInfo::exists(work(QStringLiteral("big.bin.%1").arg(k))); ++k)
        QCOMPARE(readFile(work(QStringLiteral("big.bin.%1").arg(k))),
                 source.mid((k - 1) * 1024, 1024));
    // Shows that the run really was cut short: k is one more than the parts found, so at most
    // 24,574 of the 24,576 are there.
    QVERIFY(k < 24 * 1024);
    // With the source still there the join would be refused because its target exists, and the
    // mark would go untested.
    QFile::remove(work(QStringLiteral("big.bin")));
    const Ran join = run({"join", "big.bin"}, m_work.path());
    QCOMPARE(join.status, 1);
    QVERIFY2(join.err.contains("was cut off before it ended"), join.err.constData());
    QVERIFY(!QFileInfo::exists(work(QStringLiteral("big.bin"))));
}

void TestCli::verifyPrintsEachPart()
{
    TestFiles::writeFile(work(QStringLiteral("v.bin")), TestFiles::randomBytes(3000, 8));
    // The 3000 bytes become parts of 1024, 1024 and 952. Without a checksum file there is nothing
    // to verify against, which has to be an error and not a silent success.
    QCOMPARE(run({"split", "v.bin", "--size", "1", "--no-checksums"}, m_work.path()).status, 0);
    QVERIFY(!QFileInfo::exists(work(QStringLiteral("v.bin.sha256"))));
    const Ran without = run({"verify", "v.bin"}, m_work.path());
    QCOMPARE(without.status, 1);
    QCOMPARE(without.err, QByteArray("bravik2000: v.bin.sha256: no such file, so nothing to "
                                     "check the parts against\n"));

    // The parts of the first split are still there. This one takes their place without
    // --overwrite, unlike the app.log row of statuses_data, where the file in the way was not made
    // by a split of that file.
    QCOMPARE(run({"split", "v.bin", "--size", "1"}, m_work.path()).status, 0);
    // Named by its second part, the set is still checked as a whole, from part 1.
    const Ran good = run({"verify", "v.bin.2"}, m_work.path());
    QCOMPARE(good.status, 0);
    QCOMPARE(good.out, QByteArray("v.bin.1: ok\nv.bin.2: ok\nv.bin.3: ok\n"));
    // One part is shortened and another removed, so verify has to report two kinds of damage in
    // one run and still go on to the end.
    QVERIFY(QFile::resize(work(QStringLiteral("v.bin.1")), 10));
    QVERIFY(QFile::remove(work(QStringLiteral("v.bin.3"))));
    const Ran bad = run({"verify", "v.bin"}, m_work.path());
    QCOMPARE(bad.status, 1);
    QCOMPARE(bad.out, QByteArray("v.bin.1: damaged (size)\nv.bin.2: ok\nv.bin.3: missing\n"));
    // Out of the way, so that the join is refused for its parts and not for an existing target. It
    // names the missing part 3, although part 1, which comes first, is damaged too.
    QFile::remove(work(QStringLiteral("v.bin")));
    const Ran join = run({"join", "v.bin"}, m_work.path());
    QCOMPARE(join.status, 1);
    QCOMPARE(join.err, QByteArray("bravik2000: v.bin.3 is missing (v.bin.sha256 lists it)\n"));

    // The checksum file's name, or a part's, means the target.
    for (const char* named : {"v.bin.sha256", "v.bin.2"}) {
        const Ran byName = run({"verify", QLatin1String(named)}, m_work.path());
        QCOMPARE(byName.status, 1);
        QCOMPARE(byName.out, bad.out);
        const Ran joinByName = run({"join", QLatin1String(named)}, m_work.path());
        QCOMPARE(joinByName.err, join.err);
    }
    // A file that is itself split keeps its own name, .sha256 and all.
    TestFiles::writeFile(work(QStringLiteral("w.sha256")), "not a list");
    // This part makes w.sha256 a target in its own right. If the ending were cut off here as it is
    // for v.bin.sha256, the join would look for parts of w and give another message.
    TestFiles::writeFile(work(QStringLiteral("w.sha256.1")), "part");
    const Ran own = run({"join", "w.sha256"}, m_work.path());
    QCOMPARE(own.status, 1);
    QCOMPARE(own.err, QByteArray("bravik2000: w.sha256: the file exists already (--overwrite "
                                 "replaces it)\n"));
}

void TestCli::progressFitsTheTerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");
    // A width of 0 stands for not known and gives the full form. At 50% half of the bar's 30 cells
    // are filled.
    QTest::newRow("no width known") << 0
                                    << "[###############---------------]  50%  part 3 of 7  "
                                       "1.0 MiB/s";
    QTest::newRow("80 columns") << 80
                                << "[###############---------------]  50%  part 3 of 7  "
                                   "1.0 MiB/s";
    // The rate is dropped and the bar shrinks to 19 cells. Half of them is 9.5, drawn as 9. The
    // line comes to 39 characters, one less than the width.
    QTest::newRow("40 columns, no rate") << 40 << "[#########----------]  50%  part 3 of 7";
    // Twelve cells, two brackets and five characters for the percentage make 19, again one below
    // the width.
    QTest::newRow("20 columns, the bar and the percentage") << 20 << "[######------]  50%";
    QTest::newRow("10 columns, the percentage") << 10 << " 50%";
}

void TestCli::progressFitsTheTerminal()
{
    QFETCH(int, columns);
    QFETCH(QString, line);
    // 500 of 1000 done, in part 3 of 7, at 1 << 20 bytes a second, which is the 1.0 MiB/s of the
    // expected text.
    const QString drawn = TerminalProgress::barLine(500, 1000, 3, 7, 1 << 20, columns);
    QCOMPARE(drawn, line);
    // The last column has to stay free: many terminals wrap once it is filled, and a carriage
    // return would then go back to the start of the wrong line. With no known width there is
    // nothing to compare.
    if (columns > 0)
        QVERIFY(drawn.size() < columns);
}

void TestCli::nameNotValidText()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the arguments over as UTF-16 text: there are no bytes to misread");
#endif
    // The byte 0xFF is no UTF-8: read as text it would become U+FFFD, the name of another file.
    TestFiles::writeFile(work(QStringLiteral("\uFFFD")), "another file");
    QProcess p;
    p.setWorkingDirectory(m_work.path());
    // QProcess takes its arguments as text and could not pass a lone byte 0xFF, so the shell's
    // printf makes it from the octal 377. The program's path comes in as $0, which avoids quoting
    // it, and exec puts the program in the shell's place, so the exit code read below is its own.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                        QStringLiteral("exec \"$0\" encode \"$(printf '\\377')\" "
                                                       "--password-file /dev/null"),
                                        BuiltProgram::commandLine()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    // The name is counted as argument 2, after the command. Status 2 marks a usage error, found
    // before a file is touched.
    QVERIFY2(p.readAllStandardError().startsWith("bravik2000: argument 2 is not valid text"),
             "the name was taken");
    QCOMPARE(readFile(work(QStringLiteral("\uFFFD"))), QByteArray("another file"));
}

void TestCli::passwordFromStandardInput()
{
    TestFiles::writeFile(work(QStringLiteral("in.bin")), "plain");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_work.path());
    // A lone dash as the password file means standard input. --legacy is chosen because its header
    // can be worked out from the password alone, while an age file differs each time through its
    // random salt.
    p.start(BuiltProgram::commandLine(), {"encode", "in.bin", "--legacy", "--password-file", "-"});
    QVERIFY(p.waitForStarted());
    p.write("from a pipe\n");
    // Closing the channel gives the program its end of file. A reader that waits for more than the
    // first line would otherwise never finish.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The digest of the text without its line feed must stand in the header, so this also shows
    // that the line end is not taken as part of the password.
    QVERIFY(readFile(work(QStringLiteral("in.bin")))
                .startsWith("[tovrin]" + PasswordDigest("from a pipe")));
}

// Acts on a modal dialog of type T once it is open. It must be called before the click that opens
// the dialog: the click does not return while the dialog runs its own event loop, and in that loop
// the timer set up here fires. It returns at once.
template <class T> void TestCli::whenModal(std::function<void(T*)> act)
{
    auto* poll = new QTimer(this);
    // Shared, because the lambda outlives this function and may be copied; each copy then reads
    // the same clock.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(poll, &QTimer::timeout, this, [poll, started, act] {
        // Null while no modal window is open, and also when the one that is open is of another
        // type; in both cases the timer goes on polling.
        if (T* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs. act types keys that may run events, and a
            // timer still active could then call it a second time on the same dialog.
            poll->deleteLater();
            poll->stop();
            act(modal);
        } else if (started->elapsed() > 10000) {
            // After ten seconds without such a dialog the polling ends, so it cannot reach into a
            // later test and act on a dialog that is not meant for it.
            poll->deleteLater();
            poll->stop();
        }
    });
    poll->start(5);
}

void TestCli::split_data()
{
    // length is the size of the file in bytes, options what follows the file name, and parts the
    // expected size of each part in order.
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<qint64>>("parts");

    const qint64 kb = 1024;
    // A bare number counts kilobytes of 1024 bytes: 1000 gives parts of 1,024,000 bytes and leaves
    // 952,000 for the last.
    QTest::newRow("by size") << qint64(3000000) << QStringList{"--size", "1000"}
                             << QList<qint64>{1000 * kb, 1000 * kb, 3000000 - 2000 * kb};
    // The size divides the length evenly, so an empty third part must not appear. The value is
    // joined to its option by an equals sign, the second form the parser has to take.
    QTest::newRow("by size, exact multiple")
        << 2 * 1440 * kb << QStringList{"--size=1440"} << QList<qint64>{1440 * kb, 1440 * kb};
    QTest::newRow("by size, 1024-based suffix")
        << qint64(3000) << QStringList{"--size", "1K"} << QList<qint64>{kb, kb, 3000 - 2 * kb};
    // A capital KB counts 1000 bytes where K alone counts 1024, so 3000 bytes fall into 2000 and
    // 1000.
    QTest::newRow("by size, 1000-based suffix")
        << qint64(3000) << QStringList{"--size=2KB"} << QList<qint64>{2000, 1000};
    // The forms GNU split takes.
    QTest::newRow("by size, 1k") << qint64(3000) << QStringList{"--size", "1k"}
                                 << QList<qint64>{kb, kb, 3000 - 2 * kb};
    QTest::newRow("by size, 1m") << qint64(3 << 20) << QStringList{"--size", "1m"}
                                 << QList<qint64>{1 << 20, 1 << 20, 1 << 20};
    // 1 MiB is 1,048,576 bytes, which leaves 451,424 for the second part.
    QTest::newRow("by size, 1MiB") << qint64(1500000) << QStringList{"--size", "1MiB"}
                                   << QList<qint64>{1 << 20, 1500000 - (1 << 20)};
    QTest::newRow("by size, 1KiB")
        << qint64(2000) << QStringList{"--size", "1KiB"} << QList<qint64>{kb, 2000 - kb};
    QTest::newRow("by size, 100kB")
        << qint64(250000) << QStringList{"--size", "100kB"} << QList<qint64>{100000, 100000, 50000};
    QTest::newRow("by size, 1MB") << qint64(1500000) << QStringList{"--size", "1MB"}
                                  << QList<qint64>{1000000, 500000};
    // A part size beyond the length of the file is no error: the whole file becomes part 1.
    QTest::newRow("by size, 1GiB, one part")
        << qint64(1000) << QStringList{"--size", "1GiB"} << QList<qint64>{1000};
    QTest::newRow("by size, 3g, one part")
        << qint64(1000) << QStringList{"--size", "3g"} << QList<qint64>{1000};
    // A fraction is rounded to whole kilobytes, a half towards the even neighbour: 1.5 becomes 2,
    // so the parts have 2048, 2048 and 904 bytes.
    QTest::newRow("by size, half to even") << qint64(5000) << QStringList{"--size", "1.5"}
                                           << QList<qint64>{2 * kb, 2 * kb, 5000 - 4 * kb};
    // The part size is the length divided by the count and rounded up: 1,000,000 by 3 gives
    // 333,334, and the last part takes the 333,332 that remain.
    QTest::newRow("by count") << qint64(1000000) << QStringList{"--count", "3"}
                              << QList<qint64>{333334, 333334, 333332};
    // Ten bytes by 11 round up to one byte a part, so there are ten parts and not 11. The round
    // brackets make a list of ten ones; braces would make the list 10, 1.
    QTest::newRow("by count, more parts than bytes")
        << qint64(10) << QStringList{"--count", "11"} << QList<qint64>(10, 1);
    // The blanks are ignored and 2.5 goes to the even 2, the other direction from the 1.5 above.
    QTest::newRow("by count, blanks and a half")
        << qint64(1000000) << QStringList{"--count", " 2.5 "} << QList<qint64>{500000, 500000};
    QTest::newRow("delete after join")
        << qint64(2500) << QStringList{"--delete-after-join", "--size", "1"}
        << QList<qint64>{kb, kb, 2500 - 2 * kb};
    QTest::newRow("one part, delete after join")
        << qint64(100) << QStringList{"--count", "1", "--delete-after-join"} << QList<qint64>{100};
}

void TestCli::split()
{
    QFETCH(qint64, length);
    QFETCH(QStringList, options);
    QFETCH(QList<qint64>, parts);
    const bool deleteMode = options.contains(QStringLiteral("--delete-after-join"));
    const QByteArray source = TestFiles::randomBytes(length, 14);
    TestFiles::writeFile(work(QStringLiteral("data.bin")), source);

    // The window's stored choices say otherwise; the command line goes by its options alone
    // and leaves them as they are.
    QVERIFY(Settings::save(QStringLiteral("DeleteParts"), QStringLiteral("1")));
    QVERIFY(Settings::save(QStringLiteral("SplitSize"), QStringLiteral("7")));
    QVERIFY(Settings::save(QStringLiteral("SplitOption"), QStringLiteral("True")));
    const auto settingsBefore = storedSettings();
    // Guards the comparison below: two empty snapshots would be equal and prove nothing.
    QVERIFY(!settingsBefore.isEmpty());

    const Ran o = run(QStringList{QStringLiteral("split"), QStringLiteral("data.bin")} + options,
                      m_work.path());
    QCOMPARE(o.status, 0);
    QCOMPARE(o.err, QByteArray()); // no terminal, no progress
    QCOMPARE(o.out, QByteArray());
    // Compared after the run, so that the options just given are not stored as the window's new
    // choices.
    QCOMPARE(storedSettings(), settingsBefore);

    QList<qint64> written;
    QByteArray joined;
    // Counts up to the first missing number. The sizes are then checked against the row, and the
    // joined bytes against the source, which also proves the order.
    for (int k = 1; QFileInfo::exists(work(QStringLiteral("data.bin.%1").arg(k))); ++k) {
        const QByteArray part = readFile(work(QStringLiteral("data.bin.%1").arg(k)));
        written << part.size();
        joined += part;
    }
    QCOMPARE(written, parts);
    QCOMPARE(joined, source);
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), source);

    // The window takes kilobytes alone; a size with a unit is the command line's.
    const QString last = options.constLast();
    if (last.endsWith(QLatin1Char('K')) || last.endsWith(QLatin1String("KB")))
        return;
    // The same split in the window, from a folder of its own, by the same bare name.
    QDir(m_dir.path()).mkpath(QStringLiteral("window"));
    const QDir windowDir(m_dir.filePath(QStringLiteral("window")));
    TestFiles::writeFile(windowDir.filePath(QStringLiteral("data.bin")), source);
    // The bare name typed into the window resolves against this process's current folder. A full
    // path would not do, as the two scripts are compared byte for byte further down.
    QDir::setCurrent(windowDir.path());
    auto* w = new frmsplit;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("txtFileName")),
                     QStringLiteral("data.bin"));
    auto* check = w->findChild<QCheckBox*>(QStringLiteral("chkDeleteParts"));
    // The box starts with the stored choice, which was saved as set above, so it is clicked just
    // when that differs from the row. The click goes near the left edge, where the indicator is,
    // because the widget may be wider than its label.
    if (check->isChecked() != deleteMode)
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QCOMPARE(check->isChecked(), deleteMode);
    // indexOf gives -1 for an option that is not there, so the larger of the two, plus 1, is the
    // place of the value: for --delete-after-join --size 1 it is 2. In the form --size=1440
    // neither matches, value becomes 0, and the text is taken from behind the equals sign.
    const qsizetype value = qMax(options.indexOf(QStringLiteral("--size")),
                                 options.indexOf(QStringLiteral("--count"))) +
                            1;
    const QString text = value > 0 ? options.at(value) : options.constFirst().section('=', 1);
    const bool byCount = options.contains(QStringLiteral("--count"));
    auto* mode = w->findChild<QRadioButton*>(byCount ? "optSplit_1" : "optSplit_0");
    QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(5, mode->height() / 2));
    QVERIFY(mode->isChecked());
    QLineEdit* box = byCount ? w->findChild<QLineEdit*>(QStringLiteral("txtSplitCount"))
                             : w->findChild<QComboBox*>(QStringLiteral("cmbSplitSize"))->lineEdit();
    // The box may hold the stored size already; without clearing it the typed digits would join
    // those.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QAction* splitEntry = w->findChild<QAction*>(QStringLiteral("mnuSplit"));
    // Triggering a disabled action does nothing and reports nothing, so a menu entry that stayed
    // disabled would show up just as missing files later on.
    QVERIFY(splitEntry->isEnabled());
    splitEntry->trigger();
    QCOMPARE(MsgBox::shown().size(), 0);
    delete w;

    const QByteArray script = readFile(work(QStringLiteral("data.bin.bat")));
    QVERIFY(script.startsWith("@ECHO OFF\r\n"));
    // The script's own deletion belongs in it exactly when the split was asked to delete after the
    // join, so the check runs both ways.
    QCOMPARE(script.contains("DEL \"data.bin.bat\""), deleteMode);
    QCOMPARE(script, readFile(windowDir.filePath(QStringLiteral("data.bin.bat"))));
    // Goes one number past the last part, so that a surplus part on one side does not go unseen.
    for (int k = 1; k <= parts.size() + 1; ++k)
        QCOMPARE(readFile(work(QStringLiteral("data.bin.%1").arg(k))),
                 readFile(windowDir.filePath(QStringLiteral("data.bin.%1").arg(k))));
}

void TestCli::refusedNameGetsItsParts()
{
    const QByteArray source = TestFiles::pattern(2500);
#ifdef Q_OS_WIN
    // Windows refuses "|" in a name itself; this one it allows, and reaches the program whole
    // through the wide command line.
    const QString name = QStringLiteral("sm\u00F8rrebr\u00F8d.bin");
    const QString why = QStringLiteral("its name holds \"\u00F8\" (U+00F8), a character that "
                                       "the command interpreter reads differently in code pages "
                                       "437 and 850, or has in neither");
#else
    // QProcess hands the name over without a shell, so the bar reaches the program as part of the
    // name and not as a pipe.
    const QString name = QStringLiteral("a|b.bin");
    const QString why = QStringLiteral("its name holds one of the characters * ? < > |, which a "
                                       "batch file cannot hold safely");
#endif
    TestFiles::writeFile(work(name), source);
    const Ran o = run({"split", name, "--size", "1"}, m_work.path());
    // The status stays 0: the parts are whole, and the missing script is told as a notice on
    // standard error.
    QCOMPARE(o.status, 0);
    QCOMPARE(QString::fromLocal8Bit(o.err),
             QStringLiteral("bravik2000: No join script was written for ") + name +
                 QStringLiteral(": ") + why +
                 QStringLiteral(". The parts are complete and can be joined with this "
                                "program.\n"));
    QVERIFY(!QFileInfo::exists(work(name + QStringLiteral(".bat"))));
    QCOMPARE(readFile(work(name + QStringLiteral(".1"))) +
                 readFile(work(name + QStringLiteral(".2"))) +
                 readFile(work(name + QStringLiteral(".3"))),
             source);
    QFile::remove(work(name));
    // The join works from the parts alone, which shows that the notice is right to call them
    // complete. The source was removed first, as an existing target would be refused.
    QCOMPARE(run({"join", name, "--delete-parts"}, m_work.path()).status, 0);
    QCOMPARE(readFile(work(name)), source);
}

void TestCli::join_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // True where the parts and the script must still be there afterwards. In the refused row this
    // is the point: --delete-parts must not take effect when nothing was joined.
    QTest::addColumn<bool>("partsStay");

    QTest::newRow("fresh") << false << QStringList{} << 0 << "" << true;
    QTest::newRow("delete parts") << false << QStringList{"--delete-parts"} << 0 << "" << false;
    QTest::newRow("target there")
        << true << QStringList{"--delete-parts"} << 1
        << "bravik2000: data.bin: the file exists already (--overwrite replaces it)\n"
        << true;
    QTest::newRow("target there, overwrite")
        << true << QStringList{"--overwrite"} << 0 << "" << true;
    QTest::newRow("target there, overwrite, delete parts")
        << true << QStringList{"--delete-parts", "--overwrite"} << 0 << "" << false;
}

void TestCli::join()
{
    QFETCH(bool, targetThere);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, partsStay);

    // Parts 1 to 3 and a script; "05" is no part number, so no part of this set.
    const QByteArray source = TestFiles::pattern(2500, 3);
    // The parts are written by hand, without a split: 1000, 1000 and 500 bytes and no checksum
    // file, so the join has to work without one.
    QList<QString> names;
    for (int k = 1; k <= 3; ++k) {
        names << work(QStringLiteral("data.bin.%1").arg(k));
        TestFiles::writeFile(names.last(), source.mid((k - 1) * 1000, 1000));
    }
    // The script goes into the same list as the parts, because --delete-parts removes it together
    // with them.
    names << work(QStringLiteral("data.bin.bat"));
    TestFiles::writeFile(names.last(), "@ECHO OFF\r\n");
    TestFiles::writeFile(work(QStringLiteral("data.bin.05")), "not mine");
    // An old target longer than the join: a join behind it would keep its tail.
    const QByteArray old = TestFiles::pattern(4000, 9);
    if (targetThere)
        TestFiles::writeFile(work(QStringLiteral("data.bin")), old);

    const Ran o = run(QStringList{QStringLiteral("join"), QStringLiteral("data.bin")} + options,
                      m_work.path());
    QCOMPARE(o.status, status);
    QCOMPARE(QString::fromLocal8Bit(o.err), message);
    // A refused join must leave the old target byte for byte. The one failing row has a target, so
    // old is what should be found there.
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), status == 0 ? source : old);
    for (const QString& name : names)
        QVERIFY2(QFileInfo::exists(name) == partsStay, qPrintable(name));
    QCOMPARE(readFile(work(QStringLiteral("data.bin.05"))), QByteArray("not mine"));
}

void TestCli::statuses_data()
{
    // args is the full command line. firstLine is the exact first line of the error output, or
    // just its beginning where it ends in a colon and a blank. usage is the second line, empty for
    // failures that print none.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("usage");

    const QString split =
        "Usage: bravik2000 split FILE (--size KB | --count N) [--delete-after-join] [--overwrite] "
        "[--no-checksums]";
    const QString join = "Usage: bravik2000 join FILE [--overwrite] [--delete-parts]";
    const QString encode = "Usage: bravik2000 encode FILE [--password-file PATH] [--legacy]";
    const QString decode = "Usage: bravik2000 decode FILE [--password-file PATH]";
    // The template's %1 takes the value as it was typed, so the message repeats what the user
    // wrote and not what was made of it.
    const QString invalidSize = "bravik2000: --size %1: not a valid split size for data.bin "
                                "(kilobytes, or a size with K, M, G, KiB, MiB, GiB, kB, MB or "
                                "GB; 1 byte to 1 PiB, at most 32766 parts)";
    const QString invalidCount = "bravik2000: --count %1: not a valid number of parts for "
                                 "data.bin (1 to 32766)";

    // Usage errors: a line that says what is wrong, then the command's usage.
    QTest::newRow("no file") << QStringList{"split", "--size", "5"} << 2
                             << "bravik2000: no FILE given" << split;
    QTest::newRow("two files") << QStringList{"join", "data.bin", "other"} << 2
                               << "bravik2000: unexpected argument 'other'" << join;
    QTest::newRow("unknown option") << QStringList{"join", "data.bin", "--force"} << 2
                                    << "bravik2000: unknown option '--force'" << join;
    QTest::newRow("unknown option first")
        << QStringList{"--spilt", "data.bin"} << 2 << "bravik2000: unknown option '--spilt'"
        << "Usage: bravik2000 --help";
    QTest::newRow("cmd's help with more")
        << QStringList{"/?", "split"} << 2 << "bravik2000: unexpected argument 'split'"
        << "Usage: bravik2000 --help";
    // A mistyped command, or a file name with options, is no file for the windows: without a
    // display they would abort.
    QTest::newRow("mistyped command") << QStringList{"splt", "data.bin", "--size", "100"} << 2
                                      << "bravik2000: unknown command 'splt'"
                                      << "Usage: bravik2000 --help";
    QTest::newRow("a file with options")
        << QStringList{"data.bin", "--size", "100"} << 2 << "bravik2000: unknown command 'data.bin'"
        << "Usage: bravik2000 --help";
    QTest::newRow("a lone name that is nothing")
        << QStringList{"splt"} << 2
        << "bravik2000: unknown command 'splt', and no file of that name"
        << "Usage: bravik2000 --help";
    QTest::newRow("a size without a unit it knows")
        << QStringList{"split", "data.bin", "--size", "1T"} << 2 << invalidSize.arg("1T") << split;
    QTest::newRow("no size or count") << QStringList{"split", "data.bin"} << 2
                                      << "bravik2000: give --size KB or --count N" << split;
    QTest::newRow("size and count")
        << QStringList{"split", "data.bin", "--size", "1", "--count", "2"} << 2
        << "bravik2000: give --size or --count, not both" << split;
    QTest::newRow("missing value") << QStringList{"split", "data.bin", "--count"} << 2
                                   << "bravik2000: option --count needs a value" << split;
    QTest::newRow("size not a number") << QStringList{"split", "data.bin", "--size", "1,440"} << 2
                                       << invalidSize.arg("1,440") << split;
    QTest::newRow("size 0") << QStringList{"split", "data.bin", "--size", "0"} << 2
                            << invalidSize.arg("0") << split;
    // 1 PiB is 1,099,511,627,776 kilobytes, so this value is the first one above the limit.
    QTest::newRow("size above 1 PiB") << QStringList{"split", "data.bin", "--size", "1099511627777"}
                                      << 2 << invalidSize.arg("1099511627777") << split;
    // The same limit reached by a unit: 1,048,576 GiB make 1 PiB, and this is one more.
    QTest::newRow("size with a unit above 1 PiB")
        << QStringList{"split", "data.bin", "--size", "1048577G"} << 2
        << invalidSize.arg("1048577G") << split;
    // K, k, KB and kB are all sizes the program takes; this spelling is the one that is not, so
    // the units cannot be compared without regard to case.
    QTest::newRow("lower-case unit that is not one")
        << QStringList{"split", "data.bin", "--size", "1kb"} << 2 << invalidSize.arg("1kb")
        << split;
    QTest::newRow("count above the most parts")
        << QStringList{"split", "data.bin", "--count", "32767"} << 2 << invalidCount.arg("32767")
        << split;
    // run() leaves the program no terminal to ask on, so the missing option must end the run with
    // a message and not with a wait.
    QTest::newRow("no password and no terminal")
        << QStringList{"encode", "data.bin"} << 2
        << "bravik2000: no --password-file given, and standard input is not a terminal to type "
           "the password on"
        << encode;
#ifndef Q_OS_WIN
    // Windows has no file without an end, as /dev/zero is.
    QTest::newRow("a password file without end")
        << QStringList{"encode", "data.bin", "--password-file", "/dev/zero"} << 2
        << "bravik2000: /dev/zero: the first line is longer than 1 MiB, so it is no password"
        << encode;
#endif
    // The file's first line is blank and its second holds a word. The program must not look
    // further for a password than the first line.
    QTest::newRow("empty password")
        << QStringList{"decode", "coded.bin", "--password-file", "empty.txt"} << 2
        << "bravik2000: empty.txt: the first line, the password, is "
           "empty"
        << decode;

    // Failures: one line naming the file and the cause.
    QTest::newRow("join with a part missing")
        << QStringList{"join", "gap.bin"} << 1
        << "bravik2000: gap.bin.2 is missing (parts up to gap.bin.3 are here)"
        << "";
    // The file app.log.1 is named as a rotated log would be. It looks like a part but belongs to
    // someone else, so the split has to stop before it replaces it.
    QTest::newRow("split over files it did not make")
        << QStringList{"split", "app.log", "--size", "1"} << 1
        << "bravik2000: app.log.1: 1 file(s) named like parts, from this one on, were not made "
           "by a split of app.log (--overwrite replaces them)"
        << "";
    // The name holds a line feed and an escape sequence that clears a terminal. Both come out as
    // visible text, which keeps the message on one line and the terminal as it was.
    QTest::newRow("a line break in a name") << QStringList{"split", "a\nb\x1b[2J", "--size", "5"}
                                            << 1 << "bravik2000: a\\nb\\033[2J: no such file"
                                            << "";
    QTest::newRow("split an empty file")
        << QStringList{"split", "empty.bin", "--size", "5"} << 1
        << "bravik2000: empty.bin is empty: there is nothing to split."
        << "";
    QTest::newRow("split a missing file") << QStringList{"split", "gone.bin", "--size", "5"} << 1
                                          << "bravik2000: gone.bin: no such file"
                                          << "";
    QTest::newRow("join without parts")
        << QStringList{"join", "gone.bin"} << 1
        << "bravik2000: gone.bin.1: no such file, so nothing to join"
        << "";
    // The expected line ends in a colon and a blank because the system's own wording follows,
    // which differs between platforms.
    QTest::newRow("part name taken by a folder") << QStringList{"split", "taken.bin", "--size", "1"}
                                                 << 1 << "bravik2000: taken.bin: write error: "
                                                 << "";
    QTest::newRow("encode an encoded file")
        << QStringList{"encode", "coded.bin", "--password-file", "pw.txt"} << 1
        << "bravik2000: coded.bin: the file is encoded already"
        << "";
    QTest::newRow("decode a plain file")
        << QStringList{"decode", "data.bin", "--password-file", "pw.txt"} << 1
        << "bravik2000: data.bin: the file is not encoded"
        << "";
    QTest::newRow("encode a missing file")
        << QStringList{"encode", "gone.bin", "--password-file", "pw.txt"} << 1
        << "bravik2000: gone.bin: no such file"
        << "";
    // No file nopw.txt is made, so the password cannot be read. That is a failure with status 1,
    // unlike a password file that can be read but holds no usable line, which is a usage error
    // with status 2.
    QTest::newRow("unreadable password file")
        << QStringList{"encode", "data.bin", "--password-file", "nopw.txt"} << 1
        << "bravik2000: nopw.txt: cannot read the password: "
        << "";
}

void TestCli::statuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, firstLine);
    QFETCH(QString, usage);

    const QByteArray plain = TestFiles::pattern(3000);
    // The 18 bytes of a legacy header before plain content: the mark, eight digits and a line end.
    // The rows that use this file end before a byte of it would be decoded.
    const QByteArray coded = QByteArray("[tovrin]0123ABCD\r\n") + plain;
    TestFiles::writeFile(work(QStringLiteral("data.bin")), plain);
    TestFiles::writeFile(work(QStringLiteral("taken.bin")), plain);
    // A folder under the second part's name lets the split write part 1 and then fail, since a
    // folder cannot be opened for writing as a file.
    QVERIFY(m_work.mkdir(QStringLiteral("taken.bin.2")));
    TestFiles::writeFile(work(QStringLiteral("coded.bin")), coded);
    TestFiles::writeFile(work(QStringLiteral("pw.txt")), "secret\n");
    TestFiles::writeFile(work(QStringLiteral("empty.txt")), "\nsecret\n");
    TestFiles::writeFile(work(QStringLiteral("empty.bin")), QByteArray());
    TestFiles::writeFile(work(QStringLiteral("gap.bin.1")), "one");
    TestFiles::writeFile(work(QStringLiteral("gap.bin.3")), "three");
    TestFiles::writeFile(work(QStringLiteral("app.log")), "today");
    TestFiles::writeFile(work(QStringLiteral("app.log.1")), "yesterday");
    // Taken after all the files are set out. The rows of the table are refusals and failures, so
    // nearly everything must be the same afterwards.
    const auto before = snapshot(m_work.path());

    const Ran o = run(args, m_work.path());
    QCOMPARE(o.status, status);
    QCOMPARE(o.out, QByteArray());
    const QStringList lines = QString::fromLocal8Bit(o.err).split(QLatin1Char('\n'));
    // Splitting at the line feeds gives an empty last entry when the text ends with one: a message
    // alone makes 2 entries, a message with its usage 3.
    QCOMPARE(lines.size(), usage.isEmpty() ? 2 : 3); // the last line is ended
    QVERIFY2(lines.at(0).startsWith(firstLine), qPrintable(lines.at(0)));
    // For these rows the beginning is fixed and something must follow it; in the others the line
    // must match to the last character.
    if (firstLine.endsWith(QLatin1String(": "))) // a cause follows
        QVERIFY2(lines.at(0).size() > firstLine.size(), qPrintable(lines.at(0)));
    else
        QCOMPARE(lines.at(0), firstLine);
    if (!usage.isEmpty())
        QCOMPARE(lines.at(1), usage);
    QCOMPARE(lines.last(), QString());

    // Nothing changed, except the first part of a split that failed at its second.
    auto after = snapshot(m_work.path());
    // Removing a key that is not in the map does nothing, so the rows that do not split taken.bin
    // are compared in full.
    after.remove(work(QStringLiteral("taken.bin.1")));
    // and the mark that keeps a join from taking in the parts of a split that failed.
    after.remove(work(QStringLiteral("taken.bin.splitting")));
    QCOMPARE(after, before);

    // The documented forms that succeed.
    for (const char* asked : {"--help", "-h", "help", "-?", "/?"}) {
        const Ran help = run({QLatin1String(asked)}, m_work.path());
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.contains("bravik2000 split FILE (--size KB | --count N)"));
    }
    // A command's help: its usage and its paragraph of the whole help.
    const Ran all = run({"--help"}, m_work.path());
    for (const char* asked : {"--help", "-h", "-?"}) {
        const Ran commandHelp = run({"join", QLatin1String(asked)}, m_work.path());
        QCOMPARE(commandHelp.status, 0);
        QVERIFY2(commandHelp.out.startsWith(
                     "Usage: bravik2000 join FILE [--overwrite] [--delete-parts]\n\njoin    "),
                 commandHelp.out.constData());
        // The paragraph is cut out of the command's help from its first word on and must stand in
        // the whole help in the same words, so the two texts cannot drift apart.
        QVERIFY(all.out.contains(commandHelp.out.mid(commandHelp.out.indexOf("join    "))));
    }
    const Ran splitHelp = run({"split", "-h"}, m_work.path());
    QCOMPARE(splitHelp.status, 0);
    QVERIFY(splitHelp.out.startsWith("Usage: bravik2000 split FILE (--size KB | --count N)"));
    QVERIFY(splitHelp.out.contains("\nsplit   cuts FILE"));
    // Shows that a command's help stops after its own paragraph and does not run on into the next
    // command's.
    QVERIFY(!splitHelp.out.contains("join    rebuilds"));
    // The help names the statuses of a run that a signal stopped.
    QVERIFY2(all.out.contains("a split or join stopped\nby Ctrl-C exits with 130 (SIGINT), by "
                              "SIGTERM with 143 and by the terminal\nclosing (SIGHUP) with 129."),
             all.out.constData());
    const Ran version = run({QStringLiteral("--version")}, m_work.path());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QByteArray("bravik2000 1.26\n"));
}

void TestCli::encodeThenDecode_data()
{
    QTest::addColumn<QByteArray>("passwordFile");
    QTest::addColumn<QByteArray>("password"); // as the windows keep it for 1.26; empty: age

    QTest::newRow("line end") << QByteArray("secret\n") << QByteArray("secret");
    // Both characters of the line end are dropped and the second line is ignored. If the carriage
    // return stayed, the digest in the header would not match.
    QTest::newRow("CR LF") << QByteArray("secret\r\nsecond line\r\n") << QByteArray("secret");
    QTest::newRow("no line end") << QByteArray("secret") << QByteArray("secret");
    QTest::newRow("blanks kept") << QByteArray(" two words \n") << QByteArray(" two words ");
    // The encode window keeps a typed "café" as one byte a character.
    QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9\n") << QByteArray("caf\xe9");
    // A lone 0xE9 is not valid UTF-8, so the bytes are taken as they are. They come to the same
    // password as the UTF-8 row above.
    QTest::newRow("bytes that are no UTF-8") << QByteArray("caf\xe9\n") << QByteArray("caf\xe9");
    QTest::newRow("age, line end") << QByteArray("secret\n") << QByteArray();
    QTest::newRow("age, CR LF") << QByteArray("secret\r\nsecond line\r\n") << QByteArray();
    // The euro sign has no place in Latin-1, so a password kept as one byte a character could not
    // hold it; it is tried with the age format.
    QTest::newRow("age, beyond Latin-1") << QByteArray("\xe2\x82\xac 2000\n") << QByteArray();
}

void TestCli::encodeThenDecode()
{
    QFETCH(QByteArray, passwordFile);
    QFETCH(QByteArray, password);
    const QByteArray plain = TestFiles::randomBytes(100000, 7);
    TestFiles::writeFile(work(QStringLiteral("data.bin")), plain);
    TestFiles::writeFile(work(QStringLiteral("pw")), passwordFile);

    const bool legacy = !password.isEmpty();
    // The same words follow encode and decode. --legacy is added for encode alone, so decode has
    // to tell the two formats apart by the file.
    const QStringList tail{QStringLiteral("data.bin"), QStringLiteral("--password-file"),
                           QStringLiteral("pw")};
    const Ran encoded = run(QStringList{QStringLiteral("encode")} + tail +
                                (legacy ? QStringList{"--legacy"} : QStringList()),
                            m_work.path());
    QCOMPARE(encoded.status, 0);
    QCOMPARE(encoded.err, QByteArray());
    const QByteArray onDisk = readFile(work(QStringLiteral("data.bin")));
    if (legacy) {
        // Eight characters for the mark, eight for the digest and two for the line end make the
        // 18. The content behind them keeps its length.
        QCOMPARE(onDisk.size(), plain.size() + 18);
        QCOMPARE(onDisk.left(18), QByteArray("[tovrin]") + PasswordDigest(password) + "\r\n");
        // Without this a file that merely got a header would pass, since the decode could take it
        // off again.
        QVERIFY(onDisk.mid(18) != plain);
    } else {
        QVERIFY(onDisk.startsWith("age-encryption.org/v1\n-> scrypt "));
        QVERIFY(!onDisk.contains(plain.left(32)));
    }

    const Ran decoded = run(QStringList{QStringLiteral("decode")} + tail, m_work.path());
    QCOMPARE(decoded.status, 0);
    QCOMPARE(decoded.err, QByteArray());
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), plain);
}

void TestCli::wrongPasswordLeavesTheFile()
{
    TestFiles::writeFile(work(QStringLiteral("data.bin")), TestFiles::pattern(5000));
    TestFiles::writeFile(work(QStringLiteral("right")), "right\n");
    TestFiles::writeFile(work(QStringLiteral("wrong")), "wrong\n");
    QCOMPARE(run({"encode", "data.bin", "--password-file", "right"}, m_work.path()).status, 0);
    const QByteArray encoded = readFile(work(QStringLiteral("data.bin")));
    // Equal bytes alone would not show a file that was written anew with its old content; an
    // unchanged time does.
    const QDateTime modified = QFileInfo(work(QStringLiteral("data.bin"))).lastModified();

    const Ran o = run({"decode", "data.bin", "--password-file", "wrong"}, m_work.path());
    QCOMPARE(o.status, 1);
    QCOMPARE(o.err, QByteArray("bravik2000: data.bin: Sorry, password incorrect for this file.\n"));
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), encoded);
    QCOMPARE(QFileInfo(work(QStringLiteral("data.bin"))).lastModified(), modified);
}

void TestCli::encodedHereDecodedInTheWindow()
{
    const QByteArray plain = TestFiles::pattern(20000, 5);
    TestFiles::writeFile(work(QStringLiteral("data.bin")), plain);
    // The literal is split before the e because e is a hex digit: written in one piece, the escape
    // \x9f would take it in and no longer be a single byte.
    TestFiles::writeFile(work(QStringLiteral("pw")), "Gr\xc3\xbc\xc3\x9f"
                                                     "e 2000\n");
    QCOMPARE(run({"encode", "data.bin", "--password-file", "pw"}, m_work.path()).status, 0);

    auto* w = new Form3a;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Prepared before the click below, which comes back only when the file dialog has closed.
    whenModal<QFileDialog>([this](QFileDialog* d) {
        d->setDirectory(m_work.path());
        // The name of a line edit inside Qt's own file dialog. It is found because the dialog is
        // one that Qt draws; a platform's native dialog has no such child.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QTest::keyClicks(name, QStringLiteral("data.bin"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdBrowse")), Qt::LeftButton);
    auto* decode = w->findChild<QPushButton*>(QStringLiteral("cmdDecipher"));
    // A click on a disabled button is lost without a sign, so the button is checked first; it has
    // to be usable once a file is chosen.
    QVERIFY(decode->isEnabled());
    whenModal<frmPassword>([](frmPassword* d) {
        auto* one = d->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        auto* two = d->findChild<QLineEdit*>(QStringLiteral("txtPassCheck"));
        // Typed as text with letters beyond ASCII, while the password file held the same words as
        // UTF-8 bytes. The decode succeeds just when both ways come to the same password.
        typeText(one, QString::fromUtf8("Grüße 2000"));
        QTest::keyClick(one, Qt::Key_Return);
        typeText(two, QString::fromUtf8("Grüße 2000"));
        QTest::keyClick(two, Qt::Key_Return);
    });
    QTest::mouseClick(decode, Qt::LeftButton);
    QCOMPARE(MsgBox::shown().size(), 0);
    delete w;
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), plain);
}

void TestCli::onATerminal()
{
#ifdef Q_OS_WIN
    QSKIP("script(1) gives the program a POSIX terminal; Wine's console cannot be driven from a "
          "test");
#else
    // script(1) gives the program a terminal for its standard input and error.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("no script(1) to give the program a terminal");
    // 30,720 bytes, so that --size 10 gives three parts of 10,240 bytes each, the count the
    // messages below name.
    const QByteArray source = TestFiles::pattern(3 * 1024 * 10, 2);
    TestFiles::writeFile(work(QStringLiteral("data.bin")), source);

    // Runs the command on a terminal and types each answer after the prompt it waits for.
    auto onTerminal = [&](const QString& command,
                          const QList<QPair<QByteArray, QByteArray>>& typed) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_work.path());
        // With -c script runs the command, with -e it returns the command's exit status, with -q
        // it adds no lines of its own, and the record it keeps goes to /dev/null. The quotes
        // around the program's path are for the shell that script starts.
        p.start(script,
                {QStringLiteral("-qec"),
                 QLatin1Char('\'') + BuiltProgram::commandLine() + QStringLiteral("' ") + command,
                 QStringLiteral("/dev/null")});
        QByteArray all;
        for (const auto& [prompt, answer] : typed) {
            // Emptied for each answer, so a prompt that comes again, as after a refused try, is
            // waited for anew and not found in earlier output.
            QByteArray seen;
            QElapsedTimer waited;
            waited.start();
            // Typing before the prompt is there could be lost or echoed. The limit of 20 seconds a
            // prompt keeps a missing one from hanging the test; the answer is then sent anyway and
            // the checks on the output fail.
            while (!seen.contains(prompt) && waited.elapsed() < 20000) {
                p.waitForReadyRead(100);
                seen += p.readAllStandardOutput();
            }
            all += seen;
            p.write(answer);
        }
        p.waitForFinished(60000);
        Ran o;
        o.status = p.exitCode();
        // A terminal has one stream for both outputs, so out holds the program's messages and
        // errors together.
        o.out = all + p.readAllStandardOutput();
        return o;
    };

    const Ran split = onTerminal(QStringLiteral("split data.bin --size 10"), {});
    QCOMPARE(split.status, 0);
    // The carriage return at the start is how the bar is drawn over itself: each state begins
    // again at the left edge of the same line.
    QVERIFY2(split.out.contains("\r[------------------------------]   0%  part 1 of 3"),
             split.out.constData());
    QVERIFY2(split.out.contains("\r[##############################] 100%  part 3 of 3"),
             split.out.constData());
    // The terminal turns each line feed into a carriage return and a line feed, hence the \r\n.
    // The time varies, so the pattern fixes just its form with two decimals, and that nothing
    // follows.
    QVERIFY2(
        QRegularExpression(QStringLiteral("\r\nSplit into 3 parts in \\d+\\.\\d\\d seconds\r\n$"))
            .match(QString::fromLatin1(split.out))
            .hasMatch(),
        split.out.constData());
    QFile::remove(work(QStringLiteral("data.bin")));
    const Ran join = onTerminal(QStringLiteral("join data.bin --delete-parts"), {});
    QCOMPARE(join.status, 0);
    QVERIFY2(join.out.contains("Joined 3 parts in "), join.out.constData());
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), source);

    // Typed passwords: twice to encode, once to decode, never echoed. Two that differ, or an
    // empty one, ask again, three times in all.
    const Ran differ = onTerminal(QStringLiteral("encode data.bin"), {{"Password: ", "first\n"},
                                                                      {"again: ", "other\n"},
                                                                      {"Password: ", "\n"},
                                                                      {"Password: ", "third\n"},
                                                                      {"again: ", "fourth\n"}});
    // The first and third try differ in their two passwords, and the second is empty, which is
    // refused without asking again for a repeat. That uses up the three tries, so the message for
    // differing passwords appears twice and the file is left alone.
    QCOMPARE(differ.status, 1);
    QCOMPARE(differ.out.count("bravik2000: The two passwords are not the same!"), 2);
    QVERIFY2(differ.out.contains("bravik2000: the password is empty"), differ.out.constData());
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), source);
    const Ran secondTry =
        onTerminal(QStringLiteral("encode data.bin --legacy"), {{"Password: ", "first\n"},
                                                                {"again: ", "other\n"},
                                                                {"Password: ", "typed\n"},
                                                                {"again: ", "typed\n"}});
    QCOMPARE(secondTry.status, 0);
    // The header must carry the digest of the second try's password, so nothing of the first,
    // refused try may remain.
    QVERIFY(readFile(work(QStringLiteral("data.bin")))
                .startsWith(QByteArray("[tovrin]") + PasswordDigest("typed")));
    // The file is encoded by now, and another encode would be refused, so the plain bytes are put
    // back.
    TestFiles::writeFile(work(QStringLiteral("data.bin")), source);
    const Ran encoded = onTerminal(QStringLiteral("encode data.bin --legacy"),
                                   {{"Password: ", "typed\n"}, {"again: ", "typed\n"}});
    QCOMPARE(encoded.status, 0);
    // The output holds whatever the terminal echoed, so a password typed with the echo still on
    // would appear in it.
    QVERIFY2(!encoded.out.contains("typed"), encoded.out.constData());
    QVERIFY(readFile(work(QStringLiteral("data.bin")))
                .startsWith(QByteArray("[tovrin]") + PasswordDigest("typed")));
    const Ran decoded = onTerminal(QStringLiteral("decode data.bin"), {{"Password: ", "typed\n"}});
    QCOMPARE(decoded.status, 0);
    QVERIFY2(!decoded.out.contains("again"), decoded.out.constData());
    QCOMPARE(readFile(work(QStringLiteral("data.bin"))), source);
#endif
}

// A full QApplication, because two tests open windows in this process. It needs a platform to show
// them on, although the programs it starts are given none.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
