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
