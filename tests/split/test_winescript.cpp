// Runs written join scripts under Wine's command interpreter, to show that they do what they
// say for hostile file names.
#include "TestFiles.h"
#include "TinyDisk.h"
#include "platform/Cp850.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestFiles::pattern;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

struct Quiet : SplitEngine::Observer {
    bool remove = false;
    void blockRead(qint64) override {}
    void partStarting(int, int) override {}
    bool deleteMode() override { return remove; }
};

// The Windows name of a path, as Wine maps the root to drive Z:.
QString windowsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);
#else
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
}
} // namespace

class TestWineScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hostileNames_data();
    void hostileNames();
    void percentSpareUnrelatedFile();
    void delayedExpansionSpareUnrelatedFile();
    void manyParts_data();
    void manyParts();
    void fullPath_data();
    void fullPath();
    void missingPartDeletesNothing();
    void codePages_data();
    void codePages();
    void folderFromAnywhere_data();
    void folderFromAnywhere();
    void targetSurvivesMissingFirstPart_data();
    void targetSurvivesMissingFirstPart();
    void earlierScriptRefusesLongerSplit();
    void fullDiskDeletesNothing();

private:
    // Runs the script of target (a bare name in folder) the way a double click would: the
    // interpreter is handed the script's name, never a command line built from it.
    QByteArray runScript(const QString& folder, const QString& scriptPath,
                         const QStringList& switches = {});
    void split(const QString& folder, const QString& name, const QByteArray& content,
               qint64 partSize, bool deleteMode);
    QStringList entries(const QString& folder) const;

    QString m_wine;
    QString m_prefix;
    std::unique_ptr<QTemporaryDir> m_prefixDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    QByteArray m_lastOutput;
};

void TestWineScript::initTestCase()
{
#ifdef Q_OS_WIN
    // On Windows the interpreter itself runs the scripts, as on the user's machine.
    m_wine = QStandardPaths::findExecutable(QStringLiteral("cmd"));
    QVERIFY(!m_wine.isEmpty());
#else
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("wine is not installed (Debian package wine); the join scripts are not run");
    // One prefix serves every run of this program; its first start takes a while.
    const QString binary = qEnvironmentVariable("BRAVIK_BINARY_DIR");
    if (!binary.isEmpty() && QFileInfo(binary).isWritable()) {
        m_prefix = binary + QStringLiteral("/wine-prefix");
    } else {
        m_prefixDir = std::make_unique<QTemporaryDir>();
        m_prefix = m_prefixDir->filePath(QStringLiteral("prefix"));
    }
    // A server that stays up between the runs: a run that starts while the last one's server
    // is shutting down can fail to start at all.
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    server.setProcessEnvironment(env);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-p")});
    server.waitForFinished(30000);
#endif
    QTemporaryDir probe;
    const QByteArray out = runScript(probe.path(), QString());
    QVERIFY2(out.contains("wine is ready"), out.constData());
}

void TestWineScript::cleanupTestCase()
{
    if (m_prefix.isEmpty())
        return;
    // Stop this prefix's server now rather than when it times out.
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    server.setProcessEnvironment(env);
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-k")});
    server.waitForFinished(30000);
}

void TestWineScript::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedCurrent = QDir::currentPath();
}

void TestWineScript::cleanup()
{
    // What the interpreter said is the first clue when a script did not do its work.
    if (QTest::currentTestFailed())
        qWarning("interpreter output:\n%s", m_lastOutput.constData());
    m_lastOutput.clear();
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

QByteArray TestWineScript::runScript(const QString& folder, const QString& scriptPath,
                                     const QStringList& switches)
{
    // A launcher that starts the script by its quoted name. Without CALL the name is not
    // expanded a second time, so the launcher itself adds no hazard of its own.
    QList<QByteArray> launcher{"@ECHO OFF"};
    if (scriptPath.isEmpty()) {
        launcher << "ECHO wine is ready";
    } else {
        QString escaped = scriptPath;
        escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
        launcher << Cp850::encode(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    const QString launcherPath = folder + QStringLiteral("/zz-launch.bat");
    if (!Files::writeTextLines(launcherPath, launcher))
        return "<launcher not written>";

    QProcess wine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    wine.setProcessEnvironment(env);
    wine.setWorkingDirectory(folder);
    wine.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList command =
        switches + QStringList{QStringLiteral("/c"), QStringLiteral("zz-launch.bat")};
#ifdef Q_OS_WIN
    wine.start(m_wine, command);
#else
    wine.start(m_wine, QStringList{QStringLiteral("cmd")} + command);
#endif
    if (!wine.waitForFinished(300000)) {
        wine.kill();
        wine.waitForFinished();
        m_lastOutput = "<wine did not finish>\n" + wine.readAll();
        return m_lastOutput;
    }
    QFile::remove(launcherPath);
    m_lastOutput = wine.readAll();
    return m_lastOutput;
}

void TestWineScript::split(const QString& folder, const QString& name, const QByteArray& content,
                           qint64 partSize, bool deleteMode)
{
    writeFile(folder + QLatin1Char('/') + name, content);
    // Bare names, as after Browse: the script then names the files of its own folder.
    QVERIFY(QDir::setCurrent(folder));
    Quiet observer;
    observer.remove = deleteMode;
    const RunResult result = SplitEngine::run(name, partSize, observer);
    QDir::setCurrent(m_savedCurrent);
    QCOMPARE(result.outcome, RunOutcome::Finished);
    QVERIFY2(result.scriptProblem.isEmpty(), qPrintable(result.scriptProblem));
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
}

QStringList TestWineScript::entries(const QString& folder) const
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("zz-launch.bat"));
    return names;
}

void TestWineScript::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleteMode");
    const QStringList names{QStringLiteral("a%PATH%b.bin"),     QStringLiteral("100%.bin"),
                            QStringLiteral("x&echo OOPS&.bin"), QStringLiteral("(x).bin"),
                            QStringLiteral("ünï.bin"),          QStringLiteral("my  file name.bin"),
                            QStringLiteral("a^b!c;d=e,f.bin")};
    for (const QString& name : names) {
        QTest::newRow(qPrintable(name + " keep")) << name << false;
        QTest::newRow(qPrintable(name + " delete")) << name << true;
    }
}

void TestWineScript::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, deleteMode);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500);
    split(folder, name, content, 1000, deleteMode);
    writeFile(folder + QStringLiteral("/sentinel.bin"), "keep me");

    const QByteArray out = runScript(folder, joinScriptName(name));
    QCOMPARE(readFile(folder + QLatin1Char('/') + name), content);
    QVERIFY2(!out.contains("OOPS"), out.constData());
    QVERIFY2(out.contains("Joining Files..."), out.constData());
    QCOMPARE(readFile(folder + QStringLiteral("/sentinel.bin")), QByteArray("keep me"));
    QStringList expected{name, QStringLiteral("sentinel.bin")};
    if (!deleteMode)
        expected << partFileName(name, 1) << partFileName(name, 2) << partFileName(name, 3)
                 << joinScriptName(name);
    expected.sort();
    QCOMPARE(entries(folder), expected);
}

void TestWineScript::percentSpareUnrelatedFile()
{
    // Read with single percent signs, %1 would vanish and the script would name ab.bin.
    const QString folder = m_dir->path();
    const QByteArray content = pattern(1500, 3);
    split(folder, QStringLiteral("a%1b.bin"), content, 1000, true);
    writeFile(folder + QStringLiteral("/ab.bin"), "unrelated");
    writeFile(folder + QStringLiteral("/ab.bin.1"), "unrelated 1");
    writeFile(folder + QStringLiteral("/ab.bin.2"), "unrelated 2");
    runScript(folder, QStringLiteral("a%1b.bin.bat"));
    QCOMPARE(readFile(folder + QStringLiteral("/a%1b.bin")), content);
    QCOMPARE(readFile(folder + QStringLiteral("/ab.bin")), QByteArray("unrelated"));
    QCOMPARE(readFile(folder + QStringLiteral("/ab.bin.1")), QByteArray("unrelated 1"));
    QCOMPARE(readFile(folder + QStringLiteral("/ab.bin.2")), QByteArray("unrelated 2"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a%1b.bin.1")));
}

void TestWineScript::delayedExpansionSpareUnrelatedFile()
{
    // With delayed expansion on, !x! would vanish from the names and leave ab.bin.
    const QString folder = m_dir->path();
    const QByteArray content = pattern(1500, 4);
    split(folder, QStringLiteral("a!x!b.bin"), content, 1000, true);
    writeFile(folder + QStringLiteral("/ab.bin"), "unrelated");
    writeFile(folder + QStringLiteral("/ab.bin.2"), "unrelated 2");
    // The launcher would meet the same expansion in the script's name; start a copy instead.
    QVERIFY(QFile::copy(folder + QStringLiteral("/a!x!b.bin.bat"),
                        folder + QStringLiteral("/run.bat")));
    const QByteArray out = runScript(folder, QStringLiteral("run.bat"), {QStringLiteral("/V:ON")});
    QVERIFY2(out.contains("Done!"), out.constData());
    QCOMPARE(readFile(folder + QStringLiteral("/a!x!b.bin")), content);
    QCOMPARE(readFile(folder + QStringLiteral("/ab.bin")), QByteArray("unrelated"));
    QCOMPARE(readFile(folder + QStringLiteral("/ab.bin.2")), QByteArray("unrelated 2"));
}

void TestWineScript::manyParts_data()
{
    QTest::addColumn<bool>("deleteMode");
    QTest::newRow("keep") << false;
    QTest::newRow("delete") << true;
}

void TestWineScript::manyParts()
{
    QFETCH(bool, deleteMode);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2000 * 7 - 3, 5);
    split(folder, QStringLiteral("many parts.bin"), content, 7, deleteMode);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/many parts.bin.2000")));
    // The append list is far longer than one line may be.
    QVERIFY(QFileInfo(folder + QStringLiteral("/many parts.bin.bat")).size() > 3 * 8191);
    runScript(folder, QStringLiteral("many parts.bin.bat"));
    QCOMPARE(readFile(folder + QStringLiteral("/many parts.bin")), content);
    const int left = int(entries(folder).size());
    QCOMPARE(left, deleteMode ? 1 : 2002);
}

void TestWineScript::fullPath_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::newRow("1 part, delete: renamed") << 1 << true;
    QTest::newRow("4 parts, delete") << 4 << true;
    QTest::newRow("1200 parts, keep") << 1200 << false;
    QTest::newRow("1200 parts, delete") << 1200 << true;
}

void TestWineScript::fullPath()
{
    // The script of a typed full path runs from another folder.
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("parts here")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("elsewhere")));
    const QString folder = m_dir->filePath(QStringLiteral("parts here"));
    const QString target = folder + QStringLiteral("/report.zip");
    const QByteArray content = pattern(parts * 10 - 3, 6);
    writeFile(target, content);
    Quiet observer;
    observer.remove = deleteMode;
    QCOMPARE(SplitEngine::run(target, 10, observer).outcome, RunOutcome::Finished);
    QVERIFY(QFile::remove(target));

    const QByteArray out = runScript(m_dir->filePath(QStringLiteral("elsewhere")),
                                     windowsPath(joinScriptName(target)));
    QVERIFY2(out.contains("Done!") || deleteMode, out.constData());
    QCOMPARE(readFile(target), content);
    if (deleteMode)
        QCOMPARE(entries(folder), QStringList{QStringLiteral("report.zip")});
    else
        QCOMPARE(entries(folder).size(), parts + 2);
    // Nothing is made in the folder it ran from.
    QVERIFY(entries(m_dir->filePath(QStringLiteral("elsewhere"))).isEmpty());
}

void TestWineScript::missingPartDeletesNothing()
{
    const QString folder = m_dir->path();
    split(folder, QStringLiteral("gap.bin"), pattern(3500, 7), 1000, true);
    QVERIFY(QFile::remove(folder + QStringLiteral("/gap.bin.3")));
    const QStringList before = entries(folder);
    const QByteArray out = runScript(folder, QStringLiteral("gap.bin.bat"));
    QVERIFY2(out.contains("Joining failed"), out.constData());
    QCOMPARE(entries(folder), before);
    QCOMPARE(readFile(folder + QStringLiteral("/gap.bin.1")), pattern(3500, 7).left(1000));
}

void TestWineScript::codePages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scripted");
    // Wine's interpreter reads batch files in code page 437, as on US machines.
    QTest::newRow("shared by 437 and 850") << QStringLiteral("Café señor über.bin") << true;
    QTest::newRow("o with stroke") << QStringLiteral("søster.bin") << false;
    QTest::newRow("a with tilde") << QStringLiteral("São.bin") << false;
}

void TestWineScript::codePages()
{
    QFETCH(QString, name);
    QFETCH(bool, scripted);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500, 9);
    writeFile(folder + QLatin1Char('/') + name, content);
    QVERIFY(QDir::setCurrent(folder));
    Quiet observer;
    const RunResult result = SplitEngine::run(name, 1000, observer);
    QDir::setCurrent(m_savedCurrent);
    QCOMPARE(result.outcome, RunOutcome::Finished);
    QCOMPARE(result.parts, 3);
    if (!scripted) {
        // Refused like the other names a script cannot hold, and said so.
        QVERIFY(result.scriptProblem.contains(QStringLiteral("code pages 437 and 850")));
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + joinScriptName(name)));
        return;
    }
    QVERIFY2(result.scriptProblem.isEmpty(), qPrintable(result.scriptProblem));
    QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
    const QByteArray out = runScript(folder, joinScriptName(name));
    QVERIFY2(out.contains("Done!"), out.constData());
    QCOMPARE(readFile(folder + QLatin1Char('/') + name), content);
}

void TestWineScript::folderFromAnywhere_data()
{
    QTest::addColumn<QString>("from"); // the parts' folder, its parent or another one
    QTest::addColumn<int>("parts");
    for (const char* from : {"parts", "parent", "elsewhere"}) {
        for (const int parts : {1, 3})
            QTest::addRow("from %s, %d part%s", from, parts, parts == 1 ? "" : "s")
                << QString::fromLatin1(from) << parts;
    }
}

void TestWineScript::folderFromAnywhere()
{
    // A name with a folder, in delete mode: the script finds its parts wherever it is started.
    QFETCH(QString, from);
    QFETCH(int, parts);
    const QDir top(m_dir->path());
    QVERIFY(top.mkpath(QStringLiteral("parent/my parts")));
    QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
    const QString folder = top.filePath(QStringLiteral("parent/my parts"));
    const QString target = folder + QStringLiteral("/report.zip");
    const QByteArray content = pattern(parts * 1000 - 7, 10);
    writeFile(target, content);
    Quiet observer;
    observer.remove = true;
    const RunResult result = SplitEngine::run(target, 1000, observer);
    QCOMPARE(result.outcome, RunOutcome::Finished);
    QVERIFY(QFile::remove(target));
    // A file of the target's name where the script is started must stay as it is.
    const QString runIn = from == QLatin1String("parts") ? folder : top.filePath(from);
    if (runIn != folder)
        writeFile(runIn + QStringLiteral("/report.zip"), "not mine");

    const QString script = from == QLatin1String("parts") ? QStringLiteral("report.zip.bat")
                           : from == QLatin1String("parent")
                               ? QStringLiteral("my parts\\report.zip.bat")
                               : windowsPath(joinScriptName(target));
    runScript(runIn, script);
    QCOMPARE(readFile(target), content);
    QCOMPARE(entries(folder), QStringList{QStringLiteral("report.zip")});
    if (runIn != folder)
        QCOMPARE(entries(runIn), QStringList{QStringLiteral("report.zip")});
    if (runIn != folder)
        QCOMPARE(readFile(runIn + QStringLiteral("/report.zip")), QByteArray("not mine"));
}

void TestWineScript::targetSurvivesMissingFirstPart_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::newRow("3 parts") << 3 << false;
    QTest::newRow("1 part") << 1 << false;
    QTest::newRow("1 part, delete") << 1 << true;
    QTest::newRow("3 parts, delete") << 3 << true;
}

void TestWineScript::targetSurvivesMissingFirstPart()
{
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    const QString folder = m_dir->path();
    split(folder, QStringLiteral("keep.bin"), pattern(parts * 1000, 11), 1000, deleteMode);
    QVERIFY(QFile::remove(folder + QStringLiteral("/keep.bin.1")));
    writeFile(folder + QStringLiteral("/keep.bin"), "the only copy");
    const QStringList before = entries(folder);
    const QByteArray out = runScript(folder, QStringLiteral("keep.bin.bat"));
    QVERIFY2(out.contains("Joining failed"), out.constData());
    QVERIFY2(!out.contains("Done!"), out.constData());
    QCOMPARE(readFile(folder + QStringLiteral("/keep.bin")), QByteArray("the only copy"));
    QCOMPARE(entries(folder), before);
}

void TestWineScript::earlierScriptRefusesLongerSplit()
{
    // The script of a two-part split, run after a later, three-part split of the same name
    // failed, must not join two of the three new parts: it goes before the first part changes.
    const QString folder = m_dir->path();
    split(folder, QStringLiteral("grow.bin"), pattern(2000, 12), 1000, false);
    writeFile(folder + QStringLiteral("/grow.bin"), pattern(3000, 13));
    QVERIFY(QDir::setCurrent(folder));
    Files::Faults::failAt(Files::Faults::Op::WriteText, QStringLiteral("grow.bin.bat"));
    Quiet observer;
    const RunResult result = SplitEngine::run(QStringLiteral("grow.bin"), 1000, observer);
    Files::Faults::reset();
    QDir::setCurrent(m_savedCurrent);
    QCOMPARE(result.outcome, RunOutcome::WriteError);
    QCOMPARE(result.parts, 3);

    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/grow.bin.bat")));
    QCOMPARE(readFile(folder + QStringLiteral("/grow.bin")), pattern(3000, 13));
}

void TestWineScript::fullDiskDeletesNothing()
{
    const TinyDisk disk(m_dir->filePath(QStringLiteral("tiny")), QStringLiteral("256k"));
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString tiny = disk.path();

    // Three parts of 70 000 bytes fill the disk so far that joining them beside them fails.
    const QByteArray content = pattern(210000, 8);
    writeFile(m_dir->filePath(QStringLiteral("full.bin")), content);
    QVERIFY(QDir::setCurrent(m_dir->path()));
    Quiet observer;
    observer.remove = true;
    const RunResult result = SplitEngine::run(QStringLiteral("full.bin"), 70000, observer);
    QCOMPARE(result.outcome, RunOutcome::Finished);
    for (const char* name : {"full.bin.1", "full.bin.2", "full.bin.3", "full.bin.bat"})
        QVERIFY(
            QFile::rename(m_dir->filePath(name), tiny + QLatin1Char('/') + QLatin1String(name)));

    const QByteArray out = runScript(tiny, QStringLiteral("full.bin.bat"));
    QVERIFY2(out.contains("Joining failed"), out.constData());
    // Every part is as it was, so the script can be run again once there is room.
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.1")), content.left(70000));
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.2")), content.mid(70000, 70000));
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.3")), content.mid(140000));
    QVERIFY(QFileInfo::exists(tiny + QStringLiteral("/full.bin.bat")));
}

QTEST_APPLESS_MAIN(TestWineScript)
#include "test_winescript.moc"
