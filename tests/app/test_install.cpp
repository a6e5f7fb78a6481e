/*
 * Runs cmake --install once into a temporary prefix and then examines the tree it left. The
 * functions share that prefix through m_prefix, and Qt Test calls the slots in the order they are
 * declared, so initTestCase() fills it first and uninstallLeavesNothing() empties it last.
 * Commands such as cmake and readelf go through run(), which hands back their output and exit
 * code. The environment names the build tree (BRAVIK_BINARY_DIR) and the sources
 * (BRAVIK_SOURCE_DIR). The build.sh test leaves the prefix aside and works with stub commands in a
 * folder of its own.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// The program as `cmake --install` lays it out under a prefix, checked as a desktop would
// use it: the command on PATH, the page the program finds beside itself, the menu entry and
// its icons.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void binaryIsStripped();
    void desktopEntry();
    void offeredForEveryKindOfFile_data();
    void offeredForEveryKindOfFile();
    void icons_data();
    void icons();
    void manifestListsEverythingInstalled();
    void buildScriptInstallsWhatTheStepNeeds_data();
    void buildScriptInstallsWhatTheStepNeeds();
    // Last: it takes the installed tree away.
    void uninstallLeavesNothing();

private:
    // Deleted with everything in it when the test object goes, so a failed run leaves no tree
    // behind.
    QTemporaryDir m_prefix;
    QString at(const QString& relative) const { return m_prefix.filePath(relative); }
    static QByteArray run(const QString& program, const QStringList& arguments, int* exitCode);
};

// Output and errors come back as one text, ready to be a failure message. An exit code of -1
// stands for a program that did not start, crashed or ran longer than two minutes; callers compare
// with 0, so these fail like an ordinary error.
QByteArray TestInstall::run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000)) {
        *exitCode = -1;
        return p.readAll();
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAll();
}

// A skip or a failure here keeps Qt Test from running the other functions, so they may take the
// installed tree for granted.
void TestInstall::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("cmake --install lays out the Linux tree; the Windows package is the zip and the "
          "installer");
#else
    const QString build = qEnvironmentVariable("BRAVIK_BINARY_DIR");
    // CMake writes cmake_install.cmake when it generates a build tree, so a folder without it has
    // nothing that --install could run.
    if (build.isEmpty() || !QFileInfo::exists(build + QStringLiteral("/cmake_install.cmake")))
        QSKIP("no build tree to install from (BRAVIK_BINARY_DIR)");
    if (QStandardPaths::findExecutable(QStringLiteral("cmake")).isEmpty())
        QSKIP("cmake is not on PATH");
    QVERIFY(m_prefix.isValid());
    int code = 0;
    // --prefix overrides the prefix the tree was configured with, so nothing is written to the
    // system's own folders.
    const QByteArray output =
        run(QStringLiteral("cmake"), {"--install", build, "--prefix", m_prefix.path()}, &code);
    QVERIFY2(code == 0, output.constData());
#endif
}

void TestInstall::layout()
{
#ifdef Q_OS_WIN
    QSKIP("cmake --install lays out the Linux tree; the Windows package is the zip and the "
          "installer");
#else
    // bin holds a link and nothing else of ours; the page is not a data file on PATH.
    const QFileInfo link(at(QStringLiteral("bin/bravik2000")));
    QVERIFY(link.isSymLink());
    // Relative, so the installed tree can be moved or packaged.
    char target[4096] = {};
    // readlink() adds no closing zero and returns -1 on failure. The length it returns is
    // therefore checked first and then bounds the QByteArray below.
    const ssize_t n =
        ::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1);
    QVERIFY(n > 0);
    QCOMPARE(QByteArray(target, n), QByteArray("../libexec/bravik2000/bravik2000"));
    QCOMPARE(QDir(at(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("bravik2000")});

    // The program reads its own folder from its real path (/proc/self/exe), so the page must
    // stand beside the link's target.
    const QFileInfo program(link.canonicalFilePath());
    // Both sides are resolved, because the temporary folder may itself be reached through a link;
    // a plain path could then differ for the same file.
    QCOMPARE(program.absoluteFilePath(),
             QFileInfo(at(QStringLiteral("libexec/bravik2000/bravik2000"))).canonicalFilePath());
    QVERIFY(program.isExecutable());
    QFile page(program.absolutePath() + QStringLiteral("/Help.htm"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QFile source(qEnvironmentVariable("BRAVIK_SOURCE_DIR") + QStringLiteral("/assets/Help.htm"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), source.readAll());
#endif
}

void TestInstall::binaryIsStripped()
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        QSKIP("readelf is not on PATH");
    int code = 0;
    // -W keeps a section's entry on one line whatever its width.
    const QByteArray sections =
        run(QStringLiteral("readelf"), {"-S", "-W", at("libexec/bravik2000/bravik2000")}, &code);
    QCOMPARE(code, 0);
    // Shows that readelf really listed sections; without it, empty output would pass the two
    // checks for absence below.
    QVERIFY(sections.contains(".text"));
    QVERIFY2(!sections.contains(".symtab"), "a symbol table is left");
    QVERIFY2(!sections.contains(".debug_info"), "debugging information is left");
}

void TestInstall::desktopEntry()
{
    const QString entry = at(QStringLiteral("share/applications/bravik2000.desktop"));
    QVERIFY(QFileInfo::exists(entry));
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate is missing (package desktop-file-utils)");
    int code = 0;
    const QByteArray complaints = run(QStringLiteral("desktop-file-validate"), {entry}, &code);
    // The validator's warnings count too: any output fails the test, even with exit code 0.
    QVERIFY2(code == 0 && complaints.isEmpty(), complaints.constData());

    // A desktop entry is close enough to an INI file for QSettings to read its keys, with the
    // bracketed heading as the group.
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    // A file manager hands over the file it was asked to open with.
    QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("bravik2000 %f"));
    // A bare name without folder or extension is looked up in the icon theme, where icons() checks
    // the files of that name.
    QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), QStringLiteral("bravik2000"));
}

void TestInstall::offeredForEveryKindOfFile_data()
{
    // Files a person opens the program with, by name and content, as a file manager types them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a zip archive") << "report.zip" << QByteArray("PK\x03\x04rest of it", 14);
    // The length is given because the content starts with a zero byte, at which a QByteArray made
    // from a plain C string would end. Three bytes and the six of "middle" make 9.
    QTest::newRow("a part of a video") << "movie.avi.3" << QByteArray("\x00\x01\x02middle", 9);
    QTest::newRow("an encoded text") << "notes.txt" << QByteArray("[tovrin]0000ABCD\r\nxyz");
    QTest::newRow("a join script") << "movie.avi.bat" << QByteArray("@ECHO OFF\r\n");
    QTest::newRow("a picture") << "photo.png" << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("an empty file") << "empty" << QByteArray();
}

void TestInstall::offeredForEveryKindOfFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QSettings desktop(at(QStringLiteral("share/applications/bravik2000.desktop")),
                      QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    // A list ends with a semicolon, which QSettings reads as an empty last item.
    QStringList listed = desktop.value(QStringLiteral("MimeType")).toString().split(u';');
    // A null string equals an empty one, so this drops the empty items: "a/b;c/d;" splits into
    // three and leaves two. A missing MimeType key leaves none and fails the next check.
    listed.removeAll(QString());
    QVERIFY(!listed.isEmpty());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing writes out what is buffered; the type is then found from both the name and the
    // content on disk.
    file.close();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file.fileName());
    bool offered = false;
    // inherits() holds for the type itself and for its ancestors, so a listed text/plain would
    // also cover a script whose type derives from it.
    for (const QString& t : listed)
        offered |= type.inherits(t);
    QVERIFY2(offered, qPrintable(type.name() + QStringLiteral(" is not in ") + listed.join(u';')));
}

void TestInstall::icons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void TestInstall::icons()
{
    QFETCH(int, size);
    // arg() fills both places of %1: size 48 gives 48x48.
    const QString icon =
        at(QStringLiteral("share/icons/hicolor/%1x%1/apps/bravik2000.png").arg(size));
    const QImage image(icon);
    // The image is null when the file is missing as well as when it cannot be decoded.
    QVERIFY2(!image.isNull(), qPrintable(icon));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // The crystal fills the middle; the corners are clear.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestInstall::manifestListsEverythingInstalled()
{
    // Uninstalling is removing what install_manifest.txt lists; nothing may be left out.
    QFile manifest(qEnvironmentVariable("BRAVIK_BINARY_DIR") +
                   QStringLiteral("/install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QSet<QString> listed;
    for (const QByteArray& line : manifest.readAll().split('\n'))
        if (!line.isEmpty())
            listed << QString::fromLocal8Bit(line);
    QSet<QString> installed;
    // Folders are left out, as the manifest names only files and links. Links are not followed, so
    // bin/bravik2000 appears under its own path.
    QDirIterator all(m_prefix.path(), QDir::Files | QDir::System | QDir::Hidden,
                     QDirIterator::Subdirectories);
    while (all.hasNext())
        installed << all.next();
    QVERIFY(installed.contains(at(QStringLiteral("bin/bravik2000"))));
    // Equal sets work both ways: a file missing from the manifest fails, and so does a manifest
    // line with no file behind it.
    QCOMPARE(listed, installed);
}

void TestInstall::buildScriptInstallsWhatTheStepNeeds_data()
{
    QTest::addColumn<QString>("step");
    // Whether the step must ask for the test tools; the other steps must not name them.
    QTest::addColumn<bool>("forTests");
    QTest::newRow("run") << "run" << false;
    QTest::newRow("build") << "build" << false;
    QTest::newRow("test") << "test" << true;
}

void TestInstall::buildScriptInstallsWhatTheStepNeeds()
{
    // build.sh as a user who is not root on a machine with nothing installed: it names the
    // packages to install and stops. Building and running need no test tools.
    QFETCH(QString, step);
    QFETCH(bool, forTests);
    const QString script = qEnvironmentVariable("BRAVIK_SOURCE_DIR") + QStringLiteral("/build.sh");
    if (!QFileInfo::exists(script) ||
        QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("no build.sh in BRAVIK_SOURCE_DIR, or no bash");
    QTemporaryDir stubs;
    QVERIFY(stubs.isValid());
    const auto stub = [&](const char* name, const QByteArray& body) {
        QFile f(stubs.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        // The shell passes over a file in PATH that is not executable, and the real command would
        // run instead.
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    };
    // This dpkg-query fails whatever it is asked, so no package seems installed; this id prints an
    // ordinary user's number, where root's is 0.
    stub("dpkg-query", "exit 1");
    stub("id", "echo 1000");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stubs' folder comes first and so hides the real commands of the same names; the rest of
    // PATH stays for everything else the script calls.
    env.insert(QStringLiteral("PATH"), stubs.path() + QLatin1Char(':') + env.value("PATH"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {script, step});
    QVERIFY(p.waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(p.readAll());
    QCOMPARE(p.exitCode(), 1);
    // With the multiline option $ matches at a line's end, so the capture is the rest of that one
    // line: "apt-get install -y cmake g++" gives "cmake" and "g++". With no match the list is
    // empty, and the message shows what the script said.
    const QRegularExpression line(QStringLiteral("apt-get install -y (.*)$"),
                                  QRegularExpression::MultilineOption);
    const QStringList packages = line.match(said).captured(1).split(u' ', Qt::SkipEmptyParts);
    QVERIFY2(!packages.isEmpty(), qPrintable(said));
    for (const char* needed : {"cmake", "g++", "qt6-base-dev", "fonts-liberation"})
        QVERIFY2(packages.contains(QLatin1String(needed)), needed);
    // Compared with forTests rather than just looked for: "test" must name these packages, "run"
    // and "build" must not.
    for (const char* tool : {"wine", "xdotool", "xvfb", "clang-format", "fusefat", "exfat-fuse",
                             "xfwm4", "openbox", "dbus-x11", "desktop-file-utils"})
        QVERIFY2(packages.contains(QLatin1String(tool)) == forTests, tool);
}

void TestInstall::uninstallLeavesNothing()
{
#ifdef Q_OS_WIN
    QSKIP("cmake --install lays out the Linux tree; the Windows package is the zip and the "
          "installer");
#else
    const QString script =
        qEnvironmentVariable("BRAVIK_BINARY_DIR") + QStringLiteral("/uninstall.cmake");
    const QString folder = at(QStringLiteral("libexec/bravik2000"));
    QVERIFY(QFileInfo(folder).isDir());
    // A file the user put there is not ours: it stays, and so does its folder.
    const QString theirs = folder + QStringLiteral("/notes.txt");
    {
        // The inner block closes the file, so its content is on disk before the uninstall runs.
        QFile f(theirs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("mine"), 4);
    }
    int code = 0;
    QByteArray output = run(QStringLiteral("cmake"), {"-P", script}, &code);
    QVERIFY2(code == 0, output.constData());
    QVERIFY(QFile::exists(theirs));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("notes.txt")});
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("bin/bravik2000"))));

    // Without it the folder goes too, and no file of the install is left.
    QVERIFY(QFile::remove(theirs));
    // The installed files are already gone at this second run, which must still end with code 0.
    output = run(QStringLiteral("cmake"), {"-P", script}, &code);
    QVERIFY2(code == 0, output.constData());
    QVERIFY(!QFileInfo::exists(folder));
    // libexec may stay or go, but nothing other than a folder may stand there.
    QVERIFY(QFileInfo(at(QStringLiteral("libexec"))).isDir() ||
            !QFileInfo::exists(at(QStringLiteral("libexec"))));
    // QDir::System also lists links whose target is gone, so a dangling bin/bravik2000 would be
    // found here.
    QDirIterator left(m_prefix.path(), QDir::Files | QDir::System | QDir::Hidden,
                      QDirIterator::Subdirectories);
    // next() needs an entry to return, hence the second hasNext(); the message names the first
    // file left.
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
#endif
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
