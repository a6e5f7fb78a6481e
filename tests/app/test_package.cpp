// The Windows installer as a user meets it: a silent install into a folder of the user's own,
// the Start-menu entry and the "Apps" entry, the installed program working from there alone
// (in cmd too), and an uninstall that takes away what it put there and nothing else, refused
// while the program runs.
#include "platform/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{
const QString UninstallKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   "Bravik2000");

QString setupProgram()
{
    return QDir(qEnvironmentVariable("BRAVIK_SOURCE_DIR"))
        .filePath(QStringLiteral("dist/bravik2000-1.26-win64-setup.exe"));
}

const QString UserPath = QStringLiteral("HKEY_CURRENT_USER\\Environment");
const QString OpenWithKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\*\\OpenWithList\\bravik2000.exe");
const QString ApplicationKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\Applications\\bravik2000.exe");

// The user's PATH as the registry holds it; a null string when there is none.
QString userPath()
{
    return QSettings(UserPath, QSettings::NativeFormat).value(QStringLiteral("Path")).toString();
}

void setUserPath(const QString& value)
{
    QSettings s(UserPath, QSettings::NativeFormat);
    if (value.isNull())
        s.remove(QStringLiteral("Path"));
    else
        s.setValue(QStringLiteral("Path"), value);
}

bool keyExists(const QString& key)
{
    const QSettings s(key, QSettings::NativeFormat);
    return !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
}

#ifdef Q_OS_WIN
// Whether any run of the program holds the mark the installer looks for.
bool programRuns()
{
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"Bravik2000.Running");
    if (h)
        CloseHandle(h);
    return h != nullptr;
}
#endif

QString startMenuEntry()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
           QStringLiteral("/Bravik  2000.lnk");
}

QString zipFile()
{
    return QDir(qEnvironmentVariable("BRAVIK_SOURCE_DIR"))
        .filePath(QStringLiteral("dist/bravik2000-1.26-win64.zip"));
}

quint32 number(const QByteArray& bytes, qint64 at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The files a zip holds, by the names in its central directory (folders end with a slash).
QStringList filesInZip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = file.readAll();
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return {};
    const quint32 count = number(zip, end + 10, 2);
    qint64 at = number(zip, end + 16, 4);
    QStringList files;
    for (quint32 i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || zip.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        const quint32 nameLength = number(zip, at + 28, 2);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        if (!name.endsWith(u'/'))
            files << name;
        at += 46 + nameLength + number(zip, at + 30, 2) + number(zip, at + 32, 2);
    }
    files.sort();
    return files;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The licences in an installed or unpacked folder: the program's own, and for everything
// bundled its terms and (for Qt) where its source is and how it was built.
void checkLicences(const QString& folder)
{
    const QString source = qEnvironmentVariable("BRAVIK_SOURCE_DIR");
    const QByteArray own = contentOf(source + QStringLiteral("/LICENSE"));
    QVERIFY(own.startsWith("MIT License"));
    QCOMPARE(contentOf(folder + QStringLiteral("/LICENSE.txt")), own);
    const QString licences = folder + QStringLiteral("/licenses/");
    QVERIFY(contentOf(licences + QStringLiteral("Qt-LGPL-3.0.txt"))
                .contains("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3"));
    QVERIFY(contentOf(licences + QStringLiteral("Qt-GPL-3.0.txt"))
                .contains("GNU GENERAL PUBLIC LICENSE\n                       Version 3"));
    QVERIFY(contentOf(licences + QStringLiteral("Qt-copyright.txt")).contains("qtbase"));
    const QString readme = QString::fromUtf8(contentOf(licences + QStringLiteral("README.txt")));
    QVERIFY(readme.contains(QStringLiteral("qt6-base 6.4.2")));
    QVERIFY(readme.contains(QStringLiteral("https://snapshot.debian.org/package/qt6-base/")));
    // Every option Qt was built with, as the script that builds it has them.
    const QString script =
        QString::fromUtf8(contentOf(source + QStringLiteral("/tools/windows/qt.sh")));
    const QString options = script.section(QStringLiteral("\noptions=(\n"), 1).section(u')', 0, 0);
    const QStringList wanted = options.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(wanted.size() > 10);
    for (const QString& option : wanted)
        QVERIFY2(readme.contains(QStringLiteral("\n    ") + option.trimmed() + u'\n'),
                 qPrintable(option));
    // Each DLL of the compiler's runtime names its terms, and they are there: GCC's runtime
    // exception for libstdc++ and libgcc, the MinGW-w64 project's for winpthread.
    const QStringList dlls = QDir(folder).entryList({QStringLiteral("*.dll")}, QDir::Files);
    QVERIFY(dlls.contains(QStringLiteral("libstdc++-6.dll")));
    for (const QString& dll : dlls) {
        if (dll.startsWith(QStringLiteral("Qt6")))
            continue;
        const QRegularExpression line(QRegularExpression::escape(dll) +
                                      QStringLiteral(": .*; terms in (\\S+)\n"));
        const QRegularExpressionMatch named = line.match(readme);
        QVERIFY2(named.hasMatch(), qPrintable(dll));
        const QByteArray terms = contentOf(licences + named.captured(1));
        QVERIFY2(terms.contains(dll.startsWith(QStringLiteral("libwinpthread"))
                                    ? QByteArray("winpthreads")
                                    : QByteArray("GCC Runtime Library Exception")),
                 qPrintable(dll));
    }
}

// Every file under folder, by its path relative to it.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void zip();
    void setupVersionInfo();
    void installUseUninstall();
    void refusedWhileTheProgramRuns();
    void pathEntry_data();
    void pathEntry();

private:
    // Runs program with its command line as given, from folder: the exit code, -1 if it hung.
    int run(const QString& program, const QString& commandLine, const QString& folder,
            QByteArray* out = nullptr);
    // Installs silently into target with the extra options: the setup's exit code.
    int install(const QString& target, const QString& options = QString());
    QTemporaryDir m_dir;
    QString m_savedPath;
};

void TestPackage::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("the installer is a Windows program; it is tested in the Windows suite, under Wine");
#endif
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(setupProgram()), qPrintable(setupProgram()));
    m_savedPath = userPath();
}

void TestPackage::setupVersionInfo()
{
    // Explorer's Properties read the setup's version block, in UTF-16 beside each name.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const QByteArray setup = contentOf(setupProgram());
    for (const auto& [name, value] :
         {std::pair{"LegalCopyright", "Copyright (c) 2026 The Bravik  2000 developers"},
          std::pair{"CompanyName", "The Bravik  2000 developers"},
          std::pair{"ProductName", "Bravik  2000"}, std::pair{"FileVersion", "1.26"}}) {
        const qsizetype at = setup.indexOf(utf16(QLatin1String(name)) + QByteArray(2, '\0'));
        QVERIFY2(at > 0, name);
        // The value follows within the same entry, after padding to four bytes.
        QVERIFY2(setup.mid(at, 200).contains(utf16(QLatin1String(value))), name);
    }
}

int TestPackage::install(const QString& target, const QString& options)
{
    QString line = QStringLiteral("/S ");
    if (!options.isEmpty())
        line += options + u' ';
    return run(setupProgram(), line + QStringLiteral("/D=") + QDir::toNativeSeparators(target),
               m_dir.path());
}

void TestPackage::zip()
{
    // The zip is the same folder the installer installs, licences and all.
    const QStringList zipped = filesInZip(zipFile());
    QVERIFY(!zipped.isEmpty());
    QStringList staged;
    for (const QString& file : zipped) {
        QVERIFY2(file.startsWith(QStringLiteral("bravik2000-1.26-win64/")), qPrintable(file));
        staged << file.section(u'/', 1);
    }
    for (const char* name :
         {"bravik2000.exe", "bravik2000.com", "Help.htm", "LICENSE.txt", "licenses/README.txt",
          "licenses/Qt-LGPL-3.0.txt", "licenses/Qt-GPL-3.0.txt", "licenses/Qt-copyright.txt"})
        QVERIFY2(staged.contains(QLatin1String(name)), name);
    const QString unpacked = QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
                                 .filePath(QStringLiteral("package/bravik2000-1.26-win64"));
    // And the mark that keeps the settings beside the program, which only the zip has.
    QStringList expected = filesIn(unpacked);
    QVERIFY(!expected.contains(QStringLiteral("portable")));
    expected << QStringLiteral("portable");
    expected.sort();
    QCOMPARE(staged, expected);
    checkLicences(unpacked);
}

int TestPackage::run(const QString& program, const QString& commandLine, const QString& folder,
                     QByteArray* out)
{
    QProcess p;
    p.setProgram(program);
#ifdef Q_OS_WIN
    // NSIS reads /D= to the end of the line, blanks and all, and takes no quotes there.
    p.setNativeArguments(commandLine);
#else
    Q_UNUSED(commandLine);
#endif
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll().replace("\r\n", "\n");
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestPackage::installUseUninstall()
{
    // The window's stored choices are the user's: neither step touches them.
    QVERIFY(Settings::save(QStringLiteral("SplitSize"), QStringLiteral("4321")));
    // Nor the PATH, unless asked.
    const QString path = QStringLiteral("C:\\Tools;%USERPROFILE%\\bin");
    setUserPath(path);
    const QString target = m_dir.filePath(QStringLiteral("My Programs/Bravik2000"));
    QCOMPARE(install(target), 0);
    QCOMPARE(userPath(), path);

    // One folder with the programs, the page and everything they load.
    const QStringList installed = filesIn(target);
    for (const char* name :
         {"bravik2000.exe", "bravik2000.com", "Help.htm", "Qt6Core.dll", "Qt6Gui.dll",
          "Qt6Widgets.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
          "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "imageformats/qjpeg.dll",
          "uninstall.exe", "uninstall-steps.exe"})
        QVERIFY2(installed.contains(QLatin1String(name)), name);
    QVERIFY(!installed.contains(QStringLiteral("Qt6Test.dll")));
    // What the zip holds, and the uninstaller with its steps.
    QStringList zipped = filesIn(QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
                                     .filePath(QStringLiteral("package/bravik2000-1.26-win64")));
    zipped << QStringLiteral("uninstall.exe") << QStringLiteral("uninstall-steps.exe");
    zipped.sort();
    QCOMPARE(installed, zipped);
    checkLicences(target);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo::exists(startMenuEntry()));
    {
        const QSettings apps(UninstallKey, QSettings::NativeFormat);
        QCOMPARE(apps.value(QStringLiteral("DisplayName")).toString(),
                 QStringLiteral("Bravik  2000"));
        QCOMPARE(apps.value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("1.26"));
        QCOMPARE(apps.value(QStringLiteral("InstallLocation")).toString(),
                 QDir::toNativeSeparators(target));
        QCOMPARE(apps.value(QStringLiteral("UninstallString")).toString(),
                 QLatin1Char('"') + QDir::toNativeSeparators(target + "/uninstall.exe") +
                     QLatin1Char('"'));
        QCOMPARE(apps.value(QStringLiteral("QuietUninstallString")).toString(),
                 QLatin1Char('"') + QDir::toNativeSeparators(target + "/uninstall.exe") +
                     QStringLiteral("\" /S"));
        QCOMPARE(apps.value(QStringLiteral("Publisher")).toString(),
                 QStringLiteral("The Bravik  2000 developers"));
        // No web site: both links open the installed help page.
        const QString page = QDir::toNativeSeparators(target + QStringLiteral("/Help.htm"));
        QCOMPARE(apps.value(QStringLiteral("HelpLink")).toString(), page);
        QCOMPARE(apps.value(QStringLiteral("URLInfoAbout")).toString(), page);
        // In KiB: the folder's size as installed (each file rounded by at most one KiB).
        qint64 bytes = 0;
        for (const QString& file : installed)
            bytes += QFileInfo(target + u'/' + file).size();
        const qint64 kib = apps.value(QStringLiteral("EstimatedSize")).toLongLong();
        QVERIFY2(kib > 1024 && qAbs(kib - bytes / 1024) <= qint64(installed.size()),
                 qPrintable(QStringLiteral("%1 KiB for %2 bytes").arg(kib).arg(bytes)));
        QVERIFY(!apps.contains(QStringLiteral("AddedToPath")));
    }
    // "Open with" offers the program for any file, and hands the file over.
    QVERIFY(keyExists(OpenWithKey) ||
            QSettings(OpenWithKey, QSettings::NativeFormat).contains(QStringLiteral(".")));
    QCOMPARE(QSettings(ApplicationKey + QStringLiteral("\\shell\\open\\command"),
                       QSettings::NativeFormat)
                 .value(QStringLiteral("."))
                 .toString(),
             QLatin1Char('"') + QDir::toNativeSeparators(target + "/bravik2000.exe") +
                 QStringLiteral("\" \"%1\""));
    QCOMPARE(QSettings(ApplicationKey, QSettings::NativeFormat)
                 .value(QStringLiteral("FriendlyAppName"))
                 .toString(),
             QStringLiteral("Bravik  2000"));

    // The installed program needs nothing of the build: typed in cmd, "bravik2000" is the
    // console twin, which prints its answer and leaves its status in ERRORLEVEL (read after
    // the command ran: !ERRORLEVEL! with delayed expansion, not %ERRORLEVEL% of the line).
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    QFile data(work + QStringLiteral("/data.bin"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    QVERIFY(data.write(QByteArray(2500, 'x')) == 2500);
    data.close();
    const QString cmd = QStandardPaths::findExecutable(QStringLiteral("cmd"));
    QVERIFY(!cmd.isEmpty());
    const QString program =
        QLatin1Char('"') + QDir::toNativeSeparators(target) + QStringLiteral("\\bravik2000\"");
    QByteArray out;
    QCOMPARE(
        run(cmd, QStringLiteral("/c \"") + program + QStringLiteral(" --version\""), work, &out),
        0);
    QCOMPARE(out, QByteArray("bravik2000 1.26\n"));
    QCOMPARE(run(cmd,
                 QStringLiteral("/v:on /c \"") + program +
                     QStringLiteral(" split data.bin --size 1 & echo status !ERRORLEVEL!\""),
                 work, &out),
             0);
    QCOMPARE(out, QByteArray("status 0\n"));
    QCOMPARE(QFileInfo(work + QStringLiteral("/data.bin.3")).size(), qint64(452));
    QCOMPARE(run(cmd,
                 QStringLiteral("/v:on /c \"") + program +
                     QStringLiteral(" join data.bin & echo status !ERRORLEVEL!\""),
                 work, &out),
             1); // echo leaves ERRORLEVEL as it is, and cmd ends with it
    QVERIFY2(out.endsWith("status 1\n") && out.contains("data.bin"), out.constData());

    // A file of the user's own in the folder stays, and so does the folder for it.
    QFile mine(target + QStringLiteral("/notes.txt"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.close();
    // Done when it returns: a script that uninstalls and goes on finds the files gone.
    QCOMPARE(run(target + QStringLiteral("/uninstall.exe"), QStringLiteral("/S"), m_dir.path()), 0);
    QCOMPARE(filesIn(target), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/platforms")));
    QVERIFY(!QFileInfo::exists(startMenuEntry()));
    QVERIFY(!QSettings(UninstallKey, QSettings::NativeFormat).contains("DisplayName"));
    QVERIFY(!keyExists(ApplicationKey));
    QVERIFY(!keyExists(OpenWithKey));
    QCOMPARE(userPath(), path);
    setUserPath(m_savedPath);
    QCOMPARE(Settings::get(QStringLiteral("SplitSize"), QString()), QStringLiteral("4321"));
    Settings::clear();
}

void TestPackage::refusedWhileTheProgramRuns()
{
#ifdef Q_OS_WIN
    const QString target = m_dir.filePath(QStringLiteral("Running/Bravik2000"));
    QCOMPARE(install(target), 0);
    const QStringList installed = filesIn(target);
    QVERIFY(installed.contains(QStringLiteral("uninstall.exe")));
    QVERIFY(!programRuns());

    // The installed window program, as a user leaves it open. The tests' offscreen platform
    // is not installed; it comes from the build tree, which nothing else is taken from.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With its drive: the program starts in a folder on another one.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"),
               QDir::toNativeSeparators(
                   QFileInfo(qEnvironmentVariable("BRAVIK_BINARY_DIR")).absoluteFilePath()));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(target + QStringLiteral("/bravik2000.exe"), QStringList());
    QVERIFY(program.waitForStarted(30000));
    // Its mark exists from when it runs; a program that stopped at once would hold none.
    QTRY_VERIFY_WITH_TIMEOUT(programRuns() || program.state() == QProcess::NotRunning, 30000);
    QVERIFY2(program.state() == QProcess::Running, "the installed program stopped at once");
    QVERIFY(programRuns());

    // An upgrade (the same setup over the folder) and the uninstaller, both ways, refuse.
    QCOMPARE(install(target), 1);
    QCOMPARE(run(target + QStringLiteral("/uninstall.exe"), QStringLiteral("/S"), m_dir.path()), 1);
    QCOMPARE(filesIn(target), installed);
    QVERIFY(QSettings(UninstallKey, QSettings::NativeFormat).contains("DisplayName"));
    // A fresh install elsewhere would replace nothing running, but the mark cannot tell.
    QCOMPARE(install(m_dir.filePath(QStringLiteral("Other"))), 1);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Other"))));

    program.kill();
    QVERIFY(program.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!programRuns(), 30000);
    // Then the "Apps" list's quiet uninstall goes through, and is done when it returns.
    const QString quiet = QSettings(UninstallKey, QSettings::NativeFormat)
                              .value(QStringLiteral("QuietUninstallString"))
                              .toString();
    QVERIFY(quiet.startsWith(u'"'));
    const qsizetype close = quiet.indexOf(u'"', 1);
    QCOMPARE(run(quiet.mid(1, close - 1), quiet.mid(close + 1).trimmed(), m_dir.path()), 0);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QSettings(UninstallKey, QSettings::NativeFormat).contains("DisplayName"));
#endif
}

void TestPackage::pathEntry_data()
{
    // The user's PATH before; null when there is none.
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("alreadyThere");
    QTest::newRow("no PATH") << QString() << false;
    QTest::newRow("entries") << QStringLiteral("C:\\Tools;%USERPROFILE%\\bin") << false;
    QTest::newRow("empty entries kept") << QStringLiteral(";C:\\A;;C:\\B;") << false;
    QTest::newRow("a longer name that starts the same") << QStringLiteral("@\\More;@x") << false;
    // The user's own entry: the installer neither adds a second nor takes it away.
    QTest::newRow("the folder already there") << QStringLiteral("C:\\A;@") << true;
}

void TestPackage::pathEntry()
{
    QFETCH(QString, before);
    QFETCH(bool, alreadyThere);
    const QString target = m_dir.filePath(QStringLiteral("On Path/Bravik2000"));
    const QString native = QDir::toNativeSeparators(target);
    // "@" stands for the folder, in another case where it is the user's own entry.
    before.replace(u'@', alreadyThere ? native.toUpper() : native);
    setUserPath(before);

    QCOMPARE(install(target, QStringLiteral("/PATH")), 0);
    if (alreadyThere)
        QCOMPARE(userPath(), before);
    else if (before.isNull())
        QCOMPARE(userPath(), native);
    else
        QCOMPARE(userPath(), before + u';' + native);
    // An upgrade that asks again adds no second entry.
    const QString installed = userPath();
    QCOMPARE(install(target, QStringLiteral("/PATH")), 0);
    QCOMPARE(userPath(), installed);

    QCOMPARE(run(target + QStringLiteral("/uninstall.exe"), QStringLiteral("/S"), m_dir.path()), 0);
    QCOMPARE(userPath(), before);
    QVERIFY(!QFileInfo::exists(target));
    setUserPath(m_savedPath);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
