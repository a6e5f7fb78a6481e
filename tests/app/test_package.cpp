// The Windows installer as a user meets it: a silent install into a folder of the user's own,
// the Start-menu entry and the "Apps" entry, the installed program working from there alone
// (in cmd too), and an uninstall that takes away what it put there and nothing else.
#include "platform/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
    void installUseUninstall();

private:
    // Runs program with its command line as given, from folder: the exit code, -1 if it hung.
    int run(const QString& program, const QString& commandLine, const QString& folder,
            QByteArray* out = nullptr);
    QTemporaryDir m_dir;
};

void TestPackage::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("the installer is a Windows program; it is tested in the Windows suite, under Wine");
#endif
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(setupProgram()), qPrintable(setupProgram()));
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
    QCOMPARE(staged, filesIn(unpacked));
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
    const QString target = m_dir.filePath(QStringLiteral("My Programs/Bravik2000"));
    QCOMPARE(run(setupProgram(), QStringLiteral("/S /D=") + QDir::toNativeSeparators(target),
                 m_dir.path()),
             0);

    // One folder with the programs, the page and everything they load.
    const QStringList installed = filesIn(target);
    for (const char* name :
         {"bravik2000.exe", "bravik2000.com", "Help.htm", "Qt6Core.dll", "Qt6Gui.dll",
          "Qt6Widgets.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
          "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "imageformats/qjpeg.dll",
          "uninstall.exe"})
        QVERIFY2(installed.contains(QLatin1String(name)), name);
    QVERIFY(!installed.contains(QStringLiteral("Qt6Test.dll")));
    // What the zip holds, and the uninstaller.
    QStringList zipped = filesIn(QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR"))
                                     .filePath(QStringLiteral("package/bravik2000-1.26-win64")));
    zipped << QStringLiteral("uninstall.exe");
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
    }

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
    // The uninstaller copies itself away and runs from there; it is done when it is gone.
    QCOMPARE(run(target + QStringLiteral("/uninstall.exe"), QStringLiteral("/S"), m_dir.path()), 0);
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(target + QStringLiteral("/uninstall.exe")) && waited.elapsed() < 60000)
        QTest::qWait(200);
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(target), QStringList{QStringLiteral("notes.txt")}, 30000);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/platforms")));
    QVERIFY(!QFileInfo::exists(startMenuEntry()));
    QVERIFY(!QSettings(UninstallKey, QSettings::NativeFormat).contains("DisplayName"));
    QCOMPARE(Settings::get(QStringLiteral("SplitSize"), QString()), QStringLiteral("4321"));
    Settings::clear();
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
