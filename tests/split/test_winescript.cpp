// Runs written join scripts under Wine's command interpreter, to show that they do what they
// say for hostile file names.
#include "RunEnd.h"
#include "TestFiles.h"
#include "TinyDisk.h"
#include "platform/Cp850.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"
#include "split/Checksums.h"
#include "split/JoinJob.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"
#include "split/SplitEngine.h"
#include "split/SplitJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using JoinScript::PartCheck;
using TestFiles::pattern;
using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{

struct Quiet : SplitEngine::Observer {
    bool remove = false;
    bool listed = false;
    void blockRead(qint64) override {}
    void partStarting(int, int) override {}
    bool deleteMode() override { return remove; }
    bool checksums() override { return listed; }
};

// What Wine's loader says, and all it says, where it could not start the interpreter at all.
static bool interpreterNotStarted(const QByteArray& output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.size() == 2 && lines.at(0).startsWith("Application could not be started") &&
           lines.at(1).startsWith("ShellExecuteEx failed");
}

// The Windows name of a path, as Wine maps the root to drive Z:.
QString windowsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);
#else
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
}

// Every file of the folder with its bytes, to show that a run changed nothing.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (name != QLatin1String("zz-launch.bat"))
            files.insert(name, readFile(dir.filePath(name)));
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files.insert(name + QLatin1Char('/'), QByteArray());
    return files;
}

// How a script is started, beyond the plain launcher.
struct Start {
    QStringList switches; // of the interpreter
    QString certutilForm; // the stand-in's answer first on the PATH; empty: Wine's own certutil
    QProcessEnvironment environment; // more variables
    bool direct = false; // the interpreter is handed the script itself, as Explorer does
    bool prompt = false; // typed at an interactive prompt
    QByteArray input;    // standard input
};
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
    void damageIsNamed_data();
    void damageIsNamed();
    void missingListChecksSizes();
    void exitCodes_data();
    void exitCodes();
    void certutilAnswers_data();
    void certutilAnswers();
    void hostileNamesChecked_data();
    void hostileNamesChecked();
    void largeSizes_data();
    void largeSizes();
    void failedRenameDeletesNothing();
    void partsAbove2GiB();
    void waitsForKeyFromExplorer_data();
    void waitsForKeyFromExplorer();

private:
    // Runs the script of target (a bare name in folder) the way a double click would: the
    // interpreter is handed the script's name, never a command line built from it.
    QByteArray runScript(const QString& folder, const QString& scriptPath,
                         const QStringList& switches = {});
    QByteArray runScript(const QString& folder, const QString& scriptPath, const Start& start);
    // Writes the parts of content beside name in folder and a script that checks their sizes
    // and, with hashes, their checksums.
    QList<PartCheck> writeParts(const QString& folder, const QString& name,
                                const QByteArray& content, qint64 partSize, bool hashes);
    void writeScript(const QString& folder, const QString& name, const QList<PartCheck>& parts,
                     bool deleteMode);
    // The names certutil was asked for since the last call.
    QStringList certutilCalls();
    void split(const QString& folder, const QString& name, const QByteArray& content,
               qint64 partSize, bool deleteMode);
    QStringList entries(const QString& folder) const;

    QString m_wine;
    QString m_prefix;
    QString m_certutil; // the stand-in, where MinGW built it
    QTemporaryDir m_logDir;
    std::unique_ptr<QTemporaryDir> m_prefixDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
    QByteArray m_lastOutput;
    int m_lastExit = -1; // the interpreter's exit code after the last run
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
    m_certutil = qEnvironmentVariable("BRAVIK_CERTUTIL");
    if (!m_certutil.isEmpty() && !QFileInfo::exists(m_certutil))
        m_certutil.clear();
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
    (void)certutilCalls();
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
    Start start;
    start.switches = switches;
    return runScript(folder, scriptPath, start);
}

QByteArray TestWineScript::runScript(const QString& folder, const QString& scriptPath,
                                     const Start& start)
{
    // A launcher that starts the script by its quoted name. Without CALL the name is not
    // expanded a second time, so the launcher itself adds no hazard of its own.
    QList<QByteArray> launcher{"@ECHO OFF"};
    if (!start.certutilForm.isEmpty()) {
        const QString bin = windowsPath(QFileInfo(m_certutil).absolutePath());
        launcher << Cp850::encode(QStringLiteral("SET \"PATH=%1;%PATH%\"").arg(bin));
    }
    if (scriptPath.isEmpty()) {
        launcher << "ECHO wine is ready";
    } else {
        QString escaped = scriptPath;
        escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
        launcher << Cp850::encode(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    const QString launcherPath = folder + QStringLiteral("/zz-launch.bat");
    if (!start.direct && !start.prompt && !Files::writeTextLines(launcherPath, launcher))
        return "<launcher not written>";

    // Under load Wine now and then fails to load the interpreter itself, and says only that: none
    // of the script ran, so it is started again. A fault of the script's own shows each time.
    for (int attempt = 1;; ++attempt) {
        QProcess wine;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("BRAVIK_CERTUTIL_FORM"), start.certutilForm);
        env.insert(QStringLiteral("BRAVIK_CERTUTIL_LOG"),
                   windowsPath(m_logDir.filePath(QStringLiteral("calls.txt"))));
        for (const QString& key : start.environment.keys())
            env.insert(key, start.environment.value(key));
        wine.setProcessEnvironment(env);
        wine.setWorkingDirectory(folder);
        wine.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args;
        if (start.direct)
            args << QStringLiteral("/c") << scriptPath;
        else if (!start.prompt)
            args << start.switches << QStringLiteral("/c") << QStringLiteral("zz-launch.bat");
#ifdef Q_OS_WIN
        wine.start(m_wine, args);
#else
        wine.start(m_wine, QStringList{QStringLiteral("cmd")} + args);
#endif
        wine.write(start.prompt ? scriptPath.toLatin1() + "\r\nexit\r\n" : start.input);
        wine.closeWriteChannel();
        if (!wine.waitForFinished(300000)) {
            wine.kill();
            wine.waitForFinished();
            m_lastOutput = "<wine did not finish>\n" + wine.readAll();
            return m_lastOutput;
        }
        m_lastExit = wine.exitStatus() == QProcess::NormalExit ? wine.exitCode() : -1;
        m_lastOutput = wine.readAll();
        if (attempt == 3 || !interpreterNotStarted(m_lastOutput))
            break;
        qWarning("Wine did not start its interpreter; once more");
    }
    QFile::remove(launcherPath);
    return m_lastOutput;
}

QList<PartCheck> TestWineScript::writeParts(const QString& folder, const QString& name,
                                            const QByteArray& content, qint64 partSize, bool hashes)
{
    QList<PartCheck> checks;
    QList<QByteArray> listed;
    for (qint64 from = 0, k = 1; from < content.size(); from += partSize, ++k) {
        const QByteArray part = content.mid(from, partSize);
        writeFile(folder + QLatin1Char('/') + partFileName(name, int(k)), part);
        checks.append(PartCheck{part.size()});
        listed.append(Sha256::of(part));
    }
    if (hashes) {
        const Status written = Checksums::write(folder + QLatin1Char('/') + name, listed);
        if (!written)
            qFatal("%s", qPrintable(written.error().words));
    }
    return checks;
}

// The script checks the parts' checksums where writeParts listed them.
void TestWineScript::writeScript(const QString& folder, const QString& name,
                                 const QList<PartCheck>& parts, bool deleteMode)
{
    const QString target = folder + QLatin1Char('/') + name;
    const Status written =
        JoinScript::write(target, parts, QFileInfo::exists(checksumFileName(target)), deleteMode);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().words));
}

QStringList TestWineScript::certutilCalls()
{
    const QString log = m_logDir.filePath(QStringLiteral("calls.txt"));
    const QByteArray calls = readFile(log);
    QFile::remove(log);
    if (calls == "<missing>")
        return {};
    return QString::fromUtf8(calls).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    QCOMPARE(runEnd(result), RunEnd::Finished);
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
    QTest::addColumn<bool>("checksums");
    QTest::newRow("1 part, delete: renamed") << 1 << true << false;
    QTest::newRow("1 part, delete, checksums") << 1 << true << true;
    QTest::newRow("4 parts, delete") << 4 << true << false;
    QTest::newRow("4 parts, delete, checksums") << 4 << true << true;
    QTest::newRow("4 parts, keep, checksums") << 4 << false << true;
    QTest::newRow("1200 parts, keep") << 1200 << false << false;
    QTest::newRow("1200 parts, delete") << 1200 << true << false;
}

void TestWineScript::fullPath()
{
    // The script of a typed full path runs from another folder.
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    QFETCH(bool, checksums);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("parts here")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("elsewhere")));
    const QString folder = m_dir->filePath(QStringLiteral("parts here"));
    const QString target = folder + QStringLiteral("/report.zip");
    const QByteArray content = pattern(parts * 10 - 3, 6);
    writeFile(target, content);
    Quiet observer;
    observer.remove = deleteMode;
    observer.listed = checksums;
    QCOMPARE(runEnd(SplitEngine::run(target, 10, observer)), RunEnd::Finished);
    QCOMPARE(QFile::exists(checksumFileName(target)), checksums);
    QVERIFY(QFile::remove(target));

    const QByteArray out = runScript(m_dir->filePath(QStringLiteral("elsewhere")),
                                     windowsPath(joinScriptName(target)));
    // In delete mode too: the line that deletes the script says it.
    QVERIFY2(out.contains("Done!"), out.constData());
    QCOMPARE(readFile(target), content);
    // Delete mode takes the checksum file with the parts; otherwise it stays beside them.
    if (deleteMode)
        QCOMPARE(entries(folder), QStringList{QStringLiteral("report.zip")});
    else
        QCOMPARE(entries(folder).size(), parts + (checksums ? 3 : 2));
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
    QCOMPARE(runEnd(result), RunEnd::Finished);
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
    QCOMPARE(runEnd(result), RunEnd::Finished);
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
    QCOMPARE(runEnd(result), RunEnd::WriteError);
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
    QCOMPARE(runEnd(result), RunEnd::Finished);
    for (const char* name : {"full.bin.1", "full.bin.2", "full.bin.3", "full.bin.bat"})
        QVERIFY(
            QFile::rename(m_dir->filePath(name), tiny + QLatin1Char('/') + QLatin1String(name)));

    // An earlier target stays what it was until the whole join can replace it.
    writeFile(tiny + QStringLiteral("/full.bin"), "the only copy");
    const QStringList before = entries(tiny);

    const QByteArray out = runScript(tiny, QStringLiteral("full.bin.bat"));
    QVERIFY2(out.contains("Joining failed"), out.constData());
    QCOMPARE(m_lastExit, 1);
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin")), QByteArray("the only copy"));
    // The cut file is gone: nothing is left but what was there.
    QCOMPARE(entries(tiny), before);
    // Every part is as it was, so the script can be run again once there is room.
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.1")), content.left(70000));
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.2")), content.mid(70000, 70000));
    QCOMPARE(readFile(tiny + QStringLiteral("/full.bin.3")), content.mid(140000));
    QVERIFY(QFileInfo::exists(tiny + QStringLiteral("/full.bin.bat")));
}

// Without the stand-in the checks of certutil's answers cannot run.
#define NEED_CERTUTIL()                                                                            \
    if (m_certutil.isEmpty())                                                                      \
    QSKIP("the certutil stand-in was not built (it needs x86_64-w64-mingw32-g++, Debian package "  \
          "g++-mingw-w64-x86-64-posix)")

void TestWineScript::damageIsNamed_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QByteArray>("said"); // what the script says; empty: it joins
    QTest::newRow("none") << QStringLiteral("none") << QByteArray();
    QTest::newRow("flipped byte") << QStringLiteral("flip")
                                  << QByteArray("report.zip.2 is damaged (checksum)");
    QTest::newRow("short part") << QStringLiteral("short")
                                << QByteArray("report.zip.3 is damaged (size)");
    QTest::newRow("long part") << QStringLiteral("long")
                               << QByteArray("report.zip.1 is damaged (size)");
    QTest::newRow("missing part") << QStringLiteral("missing")
                                  << QByteArray("report.zip.2 is missing");
    QTest::newRow("extra part") << QStringLiteral("extra")
                                << QByteArray(
                                       "report.zip.4 is not one of the 3 parts of this split");
    // A part of the right size from another split of the same name: the list of the
    // script's checksums does not fit it.
    QTest::newRow("part of another split")
        << QStringLiteral("other") << QByteArray("report.zip.2 is damaged (checksum)");
    // Parts 1 and 2 have the same size: each is checked against its own line.
    QTest::newRow("parts swapped")
        << QStringLiteral("swapped") << QByteArray("report.zip.1 is damaged (checksum)");
    QTest::newRow("a line for another part")
        << QStringLiteral("line of 1") << QByteArray("report.zip.2 is damaged (checksum)");
    QTest::newRow("folder at a part")
        << QStringLiteral("folder part") << QByteArray("report.zip.2 is a folder");
    QTest::newRow("folder at the target")
        << QStringLiteral("folder target") << QByteArray("report.zip is a folder");
}

void TestWineScript::damageIsNamed()
{
    // In delete mode, with a target that is the only copy of something: a part that fails
    // is named with its check, and nothing at all changes.
    NEED_CERTUTIL();
    QFETCH(QString, damage);
    QFETCH(QByteArray, said);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500, 21);
    writeScript(folder, QStringLiteral("report.zip"),
                writeParts(folder, QStringLiteral("report.zip"), content, 1000, true), true);
    const QString target = folder + QStringLiteral("/report.zip");
    if (damage == QLatin1String("folder target")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("report.zip")));
        writeFile(target + QStringLiteral("/inside.txt"), "keep me");
    } else if (damage != QLatin1String("none")) {
        writeFile(target, "the only copy");
    }
    const QString second = partFileName(target, 2);
    if (damage == QLatin1String("flip")) {
        QByteArray bytes = readFile(second);
        bytes[700] = char(bytes[700] ^ 0x20);
        writeFile(second, bytes);
    } else if (damage == QLatin1String("short")) {
        writeFile(partFileName(target, 3), content.mid(2000, 499));
    } else if (damage == QLatin1String("long")) {
        writeFile(partFileName(target, 1), content.left(1000) + "x");
    } else if (damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(second));
    } else if (damage == QLatin1String("extra")) {
        writeFile(partFileName(target, 4), "from a later split");
    } else if (damage == QLatin1String("other")) {
        writeFile(second, pattern(1000, 22));
    } else if (damage == QLatin1String("swapped")) {
        const QByteArray first = readFile(partFileName(target, 1));
        writeFile(partFileName(target, 1), readFile(second));
        writeFile(second, first);
    } else if (damage == QLatin1String("line of 1")) {
        // Part 2's line claims part 1's checksum, in the form the split writes.
        QList<QByteArray> lines = readFile(checksumFileName(target)).split('\n');
        lines[1] = lines[0].left(64) + "  report.zip.2";
        writeFile(checksumFileName(target), lines.join('\n'));
    } else if (damage == QLatin1String("folder part")) {
        QVERIFY(QFile::remove(second));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("report.zip.2")));
        writeFile(second + QStringLiteral("/inside.txt"), "keep me");
    }
    const QMap<QString, QByteArray> before = snapshot(folder);
    const QByteArray inside = readFile(second + QStringLiteral("/inside.txt"));
    const QByteArray targetInside = readFile(target + QStringLiteral("/inside.txt"));

    Start start;
    start.certutilForm = QStringLiteral("win10");
    const QByteArray out = runScript(folder, QStringLiteral("report.zip.bat"), start);
    QCOMPARE(m_lastExit, said.isEmpty() ? 0 : 1);
    if (said.isEmpty()) {
        QVERIFY2(out.contains("Done!"), out.constData());
        QCOMPARE(readFile(target), content);
        QCOMPARE(entries(folder), QStringList{QStringLiteral("report.zip")});
        QCOMPARE(certutilCalls().size(), 3);
        return;
    }
    QVERIFY2(out.contains(said + "\r\nJoining failed. No part was deleted."), out.constData());
    QVERIFY(!out.contains("Done!"));
    // Which part, and why, is said once, and nothing is said of the others.
    QCOMPARE(out.count(" is "), 1);
    QCOMPARE(snapshot(folder), before);
    QCOMPARE(readFile(second + QStringLiteral("/inside.txt")), inside);
    QCOMPARE(readFile(target + QStringLiteral("/inside.txt")), targetInside);
    // The sizes are all checked before the first checksum is.
    // The checksums go in order, up to the part that fails.
    QStringList upToFailed;
    if (said.endsWith("(checksum)")) {
        const int failed = said.mid(int(qstrlen("report.zip.")), 1).toInt();
        for (int k = 1; k <= failed; ++k)
            upToFailed << partFileName(QStringLiteral("report.zip"), k);
    }
    QCOMPARE(certutilCalls(), upToFailed);
}

void TestWineScript::missingListChecksSizes()
{
    // The checksum file gone (or a folder in its place): the script says so, checks the
    // sizes and joins.
    NEED_CERTUTIL();
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500, 25);
    for (const bool folderInstead : {false, true}) {
        writeScript(folder, QStringLiteral("lost.bin"),
                    writeParts(folder, QStringLiteral("lost.bin"), content, 1000, true), false);
        const QString list = checksumFileName(folder + QStringLiteral("/lost.bin"));
        QVERIFY(QFile::remove(list));
        if (folderInstead)
            QVERIFY(QDir().mkdir(list));
        Start start;
        start.certutilForm = QStringLiteral("win10");
        const QByteArray out = runScript(folder, QStringLiteral("lost.bin.bat"), start);
        QCOMPARE(m_lastExit, 0);
        QVERIFY2(out.contains("lost.bin.sha256 is missing: the parts were checked by their sizes "
                              "only.\r\nDone!"),
                 out.constData());
        QCOMPARE(readFile(folder + QStringLiteral("/lost.bin")), content);
        QVERIFY(certutilCalls().isEmpty());
        QVERIFY(QFile::remove(folder + QStringLiteral("/lost.bin")));
        if (folderInstead)
            QVERIFY(QDir().rmdir(list));
    }
}

void TestWineScript::exitCodes_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<int>("exitCode");
    for (const bool deleteMode : {false, true}) {
        const char* mode = deleteMode ? ", delete" : "";
        QTest::addRow("joined%s", mode) << QStringLiteral("none") << deleteMode << 0;
        QTest::addRow("joined over an earlier target%s", mode)
            << QStringLiteral("earlier") << deleteMode << 0;
        QTest::addRow("missing part%s", mode) << QStringLiteral("missing") << deleteMode << 1;
        QTest::addRow("damaged part%s", mode) << QStringLiteral("short") << deleteMode << 1;
        QTest::addRow("extra part%s", mode) << QStringLiteral("extra") << deleteMode << 1;
        QTest::addRow("folder at a part%s", mode)
            << QStringLiteral("folder part") << deleteMode << 1;
        QTest::addRow("folder at the target%s", mode)
            << QStringLiteral("folder target") << deleteMode << 1;
        QTest::addRow("read-only target%s", mode) << QStringLiteral("read-only") << deleteMode << 1;
    }
}

void TestWineScript::exitCodes()
{
    // What cmd /c SCRIPT returns: 0 once joined, 1 on every way to "Joining failed", so that
    // a caller can tell. (The checksum and the full disk are in their own tests.)
    QFETCH(QString, damage);
    QFETCH(bool, deleteMode);
    QFETCH(int, exitCode);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500, 27);
    split(folder, QStringLiteral("code.bin"), content, 1000, deleteMode);
    const QString target = folder + QStringLiteral("/code.bin");
    if (damage == QLatin1String("earlier") || damage == QLatin1String("read-only"))
        writeFile(target, "earlier");
    if (damage == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
    if (damage == QLatin1String("missing"))
        QVERIFY(QFile::remove(partFileName(target, 2)));
    if (damage == QLatin1String("short"))
        writeFile(partFileName(target, 3), content.mid(2000, 499));
    if (damage == QLatin1String("extra"))
        writeFile(partFileName(target, 4), "x");
    if (damage == QLatin1String("folder part")) {
        QVERIFY(QFile::remove(partFileName(target, 2)));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("code.bin.2")));
    }
    if (damage == QLatin1String("folder target"))
        QVERIFY(QDir(folder).mkdir(QStringLiteral("code.bin")));
    const QMap<QString, QByteArray> before = snapshot(folder);

    const QByteArray out = runScript(folder, QStringLiteral("code.bin.bat"));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(m_lastExit, exitCode);
    if (exitCode == 0) {
        QVERIFY2(out.contains("Done!"), out.constData());
        QCOMPARE(readFile(target), content);
        // Nothing of the join is left beside the target.
        QCOMPARE(entries(folder).filter(QStringLiteral(".tmp")), QStringList());
    } else {
        QVERIFY2(out.contains("Joining failed. No part was deleted."), out.constData());
        QCOMPARE(snapshot(folder), before);
    }
}

void TestWineScript::certutilAnswers_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("hashes"); // whether the answer gives a hash
    QTest::newRow("Windows 10") << QStringLiteral("win10") << true;
    QTest::newRow("Windows 7, spaced") << QStringLiteral("win7") << true;
    QTest::newRow("translated first line") << QStringLiteral("translated") << true;
    QTest::newRow("failure lines") << QStringLiteral("failing") << false;
    QTest::newRow("silence") << QStringLiteral("silent") << false;
    QTest::newRow("Wine's own certutil") << QString() << false;
}

void TestWineScript::certutilAnswers()
{
    // Part 3 has a flipped byte and the right size. Where certutil gives a hash, the script
    // finds it (having matched parts 1 and 2 first); where it does not, the script says once
    // that it checked sizes only, stops asking certutil and joins.
    NEED_CERTUTIL();
    QFETCH(QString, form);
    QFETCH(bool, hashes);
    const QString folder = m_dir->path();
    QByteArray content = pattern(2500, 23);
    writeScript(folder, QStringLiteral("form.bin"),
                writeParts(folder, QStringLiteral("form.bin"), content, 1000, true), false);
    content[2100] = char(content[2100] ^ 0x01);
    writeFile(folder + QStringLiteral("/form.bin.3"), content.mid(2000));
    const QMap<QString, QByteArray> before = snapshot(folder);

    Start start;
    start.certutilForm = form;
    QByteArray out = runScript(folder, QStringLiteral("form.bin.bat"), start);
    QStringList calls = certutilCalls();
    if (!form.isEmpty() && calls.isEmpty()) {
        // Under load Wine now and then fails to start a program, and the script then meets no
        // certutil at all. The script is the same each time: a fault of its own fails again.
        qWarning("the stand-in was not started; once more");
        QFile::remove(folder + QStringLiteral("/form.bin"));
        out = runScript(folder, QStringLiteral("form.bin.bat"), start);
        calls = certutilCalls();
    }
    const QByteArray sizesOnly =
        "certutil gave no SHA-256 checksum: the parts were checked by their sizes only.";
    if (hashes) {
        QVERIFY2(out.contains("form.bin.3 is damaged (checksum)\r\nJoining failed"),
                 out.constData());
        QVERIFY(!out.contains(sizesOnly));
        QCOMPARE(calls, (QStringList{QStringLiteral("form.bin.1"), QStringLiteral("form.bin.2"),
                                     QStringLiteral("form.bin.3")}));
        QCOMPARE(snapshot(folder), before);
    } else {
        QCOMPARE(out.count(sizesOnly), 1);
        QVERIFY2(out.contains("Done!"), out.constData());
        QCOMPARE(readFile(folder + QStringLiteral("/form.bin")), content);
        QCOMPARE(calls.size(), form.isEmpty() ? 0 : 1);
    }
}

void TestWineScript::hostileNamesChecked_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"a%PATH%b.bin", "100%.bin", "x&echo OOPS&.bin", "(x).bin", "ünï.bin",
                             "my  file name.bin", "a^b!c;d=e,f.bin"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestWineScript::hostileNamesChecked()
{
    // certutil is asked for each part by its own name: the hashes match and the file joins;
    // a byte flipped in part 2 is then found.
    NEED_CERTUTIL();
    QFETCH(QString, name);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(2500, 24);
    writeScript(folder, name, writeParts(folder, name, content, 1000, true), false);
    Start start;
    start.certutilForm = QStringLiteral("win7");
    QByteArray out = runScript(folder, joinScriptName(name), start);
    QVERIFY2(out.contains("Done!"), out.constData());
    QVERIFY(!out.contains("OOPS") && !out.contains("certutil gave no"));
    QCOMPARE(certutilCalls(),
             (QStringList{partFileName(name, 1), partFileName(name, 2), partFileName(name, 3)}));
    QCOMPARE(readFile(folder + QLatin1Char('/') + name), content);

    QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
    QByteArray second = content.mid(1000, 1000);
    second[5] = char(second[5] ^ 0x10);
    writeFile(folder + QLatin1Char('/') + partFileName(name, 2), second);
    out = runScript(folder, joinScriptName(name), start);
    // Three lines, and none of them from a command that the name smuggled in.
    const QList<QByteArray> said = out.trimmed().split('\n');
    QCOMPARE(said.size(), 4);
    QCOMPARE(said.at(0).trimmed(), QByteArray("Joining Files..."));
    QCOMPARE(said.at(1).trimmed(), QByteArray("Checking the parts' SHA-256 checksums..."));
    QVERIFY2(said.at(2).trimmed().endsWith(".2 is damaged (checksum)"), out.constData());
    // (Wine expands % in a value once more, so a name with % is not shown right there.)
    // Wine writes what goes to a pipe in the ANSI code page, Windows in the OEM one.
    if (!name.contains(QLatin1Char('%'))) {
        const QString expected = partFileName(name, 2) + QStringLiteral(" is damaged (checksum)");
        const QByteArray line = said.at(2).trimmed();
        QVERIFY2(Cp850::decode437(line) == expected || QString::fromLatin1(line) == expected,
                 line.constData());
    }
    QCOMPARE(said.at(3).trimmed(), QByteArray("Joining failed. No part was deleted."));
    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + name));
}

void TestWineScript::largeSizes_data()
{
    QTest::addColumn<qint64>("size");   // what the script expects of part 1
    QTest::addColumn<qint64>("actual"); // what part 1 holds, a sparse file
    const qint64 two31 = qint64(1) << 31;
    const qint64 two32 = qint64(1) << 32;
    // Compared as numbers both would stop at 2147483647 and pass.
    QTest::newRow("2^31, right") << two31 << two31;
    QTest::newRow("2^31, one byte more") << two31 << two31 + 1;
    QTest::newRow("3 GiB + 1, one byte less") << 3 * (two31 / 2) + 1 << 3 * (two31 / 2);
    QTest::newRow("5 GiB + 1, right") << two32 + two31 / 2 + 1 << two32 + two31 / 2 + 1;
    QTest::newRow("5 GiB + 1, 4 GiB less") << two32 + two31 / 2 + 1 << two31 / 2 + 1;
}

void TestWineScript::largeSizes()
{
    // Part 1 is large and part 2 one byte short: the script names part 2 when it took part 1's
    // size as right, and part 1 when it did not. Nothing is copied either way.
    QFETCH(qint64, size);
    QFETCH(qint64, actual);
    const QString folder = m_dir->path();
    const QString first = folder + QStringLiteral("/big.iso.1");
    {
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!f.resize(actual))
            QSKIP("no sparse file of that size here");
    }
    if (size >= (qint64(1) << 32)) {
        // Wine 8's interpreter gives a size modulo 2^32 (Windows' gives it whole): ask it first.
        writeFile(folder + QStringLiteral("/probe.bat"),
                  "@ECHO OFF\r\nFOR %%F IN (\"big.iso.1\") DO ECHO size %%~zF\r\n");
        const QByteArray said = runScript(folder, QStringLiteral("probe.bat"));
        QFile::remove(folder + QStringLiteral("/probe.bat"));
        if (!said.contains("size " + QByteArray::number(actual) + "\r\n"))
            QSKIP(qPrintable(QStringLiteral("this interpreter gives the size of a file above 4 GiB "
                                            "as: ") +
                             QString::fromLatin1(said.trimmed())));
    }
    writeFile(folder + QStringLiteral("/big.iso.2"), "123456789");
    writeScript(folder, QStringLiteral("big.iso"), {PartCheck{size}, PartCheck{10}}, true);
    const QByteArray out = runScript(folder, QStringLiteral("big.iso.bat"));
    const QByteArray named = size == actual ? "big.iso.2" : "big.iso.1";
    QVERIFY2(out.contains(named + " is damaged (size)\r\nJoining failed"), out.constData());
    QCOMPARE(QFileInfo(first).size(), actual);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/big.iso")));
}

// Room for a test of several GiB on a disk, or else in memory.
static QString roomFor(qint64 needed)
{
    for (const QString& base : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
        const QStorageInfo info(base);
        if (info.isValid() && info.bytesAvailable() > needed)
            return base;
    }
    return {};
}

static QByteArray bytesAt(const QString& file, qint64 at, qint64 n)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return {};
    return f.read(n);
}

void TestWineScript::partsAbove2GiB()
{
    // A sparse 4.5 GiB file in parts of 3 GiB, as --size 3G asks: split, verified and joined by
    // the program, then joined once more by its script.
    const qint64 length = (qint64(9) << 30) / 2;
    const QString base = roomFor(2 * length + (qint64(1) << 30));
    if (base.isEmpty())
        QSKIP("not enough free space for two copies of 4.5 GiB");
    QTemporaryDir dir(base + QStringLiteral("/bravik-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    const QString source = folder + QStringLiteral("/big.iso");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(length));
    }
    // Markers around the 2 GiB and 4 GiB marks, across the parts' border and at the end.
    const QList<qint64> marks{(qint64(2) << 30) - 2, (qint64(3) << 30) - 2, (qint64(4) << 30) - 1,
                              length - 4};
    for (const qint64 at : marks) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(at));
        QCOMPARE(f.write("MARK"), 4);
    }
    const auto marked = [&](const QString& file) {
        for (const qint64 at : marks)
            if (bytesAt(file, at, 4) != "MARK")
                return false;
        return QFileInfo(file).size() == length;
    };

    const auto plan = SplitJob::prepare(source, SplitRules::SplitBy::Size, QStringLiteral("3G"));
    QVERIFY(plan);
    QCOMPARE(plan->partSize(), qint64(3) << 30);
    QCOMPARE(plan->parts(), 2);
    Quiet observer;
    observer.listed = true;
    QCOMPARE(runEnd(SplitJob::run(*plan, observer)), RunEnd::Finished);
    QCOMPARE(QFileInfo(partFileName(source, 1)).size(), qint64(3) << 30);
    QCOMPARE(QFileInfo(partFileName(source, 2)).size(), length - (qint64(3) << 30));
    QCOMPARE(bytesAt(partFileName(source, 1), (qint64(3) << 30) - 2, 4), QByteArray("MA"));
    QCOMPARE(bytesAt(partFileName(source, 2), 0, 2), QByteArray("RK"));
    QVERIFY(QFile::remove(source));

    const auto states = JoinJob::verify(source);
    QVERIFY(states);
    QCOMPARE(JoinJob::verifySummary(*states), QStringLiteral("All 2 parts are ok"));
    const auto join = JoinJob::prepare(source);
    QVERIFY(join);
    QCOMPARE(join->total, length);
    Quiet joining;
    QCOMPARE(runEnd(JoinJob::run(*join, joining)), RunEnd::Finished);
    QVERIFY(marked(source));
    QVERIFY(QFile::remove(source));

    // The script compares the sizes as text, so that 3221225472 is no overflow for it.
    const QByteArray out = runScript(folder, joinScriptName(QStringLiteral("big.iso")));
    QVERIFY2(out.contains("Done!"), out.constData());
    QVERIFY(marked(source));
}

void TestWineScript::failedRenameDeletesNothing()
{
    // One part in delete mode and a read-only file at the target's name, which Windows' MOVE
    // would not replace: the script says so before the rename and deletes neither the part
    // nor itself.
    const QString folder = m_dir->path();
    split(folder, QStringLiteral("ren.bin"), pattern(700, 25), 1000, true);
    const QString target = folder + QStringLiteral("/ren.bin");
    writeFile(target, "read-only");
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QMap<QString, QByteArray> before = snapshot(folder);
    const QByteArray out = runScript(folder, QStringLiteral("ren.bin.bat"));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY2(out.contains("ren.bin is read-only\r\nJoining failed"), out.constData());
    QVERIFY(!out.contains("Done!"));
    QCOMPARE(m_lastExit, 1);
    QCOMPARE(snapshot(folder), before);
}

void TestWineScript::waitsForKeyFromExplorer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("waits");
    QTest::newRow("Explorer") << QStringLiteral("explorer") << false << false << true;
    QTest::newRow("Explorer, delete mode") << QStringLiteral("explorer") << true << false << true;
    QTest::newRow("Explorer, failing") << QStringLiteral("explorer") << true << true << true;
    QTest::newRow("prompt") << QStringLiteral("prompt") << false << false << false;
    QTest::newRow("another script started from Explorer")
        << QStringLiteral("script") << false << false << false;
    QTest::newRow("no command line known") << QStringLiteral("none") << true << false << false;
}

void TestWineScript::waitsForKeyFromExplorer()
{
    // Explorer starts cmd /c ""SCRIPT" " and the window closes when the script ends; started
    // so, the script waits for a key. Wine's interpreter knows no %CMDCMDLINE%, so the test
    // gives it the command line that Windows would.
    QFETCH(QString, how);
    QFETCH(bool, deleteMode);
    QFETCH(bool, damaged);
    QFETCH(bool, waits);
    const QString folder = m_dir->path();
    const QByteArray content = pattern(1500, 26);
    split(folder, QStringLiteral("key.bin"), content, 1000, deleteMode);
    if (damaged)
        writeFile(folder + QStringLiteral("/key.bin.2"), "short");
    const QString script = windowsPath(folder + QStringLiteral("/key.bin.bat"));
    Start start;
    start.input = "\r\n";
    if (how == QLatin1String("explorer")) {
        start.direct = true;
        start.environment.insert(
            QStringLiteral("CMDCMDLINE"),
            QStringLiteral("C:\\windows\\system32\\cmd.exe /c \"\"%1\" \"").arg(script));
    } else if (how == QLatin1String("prompt")) {
        start.prompt = true;
        start.environment.insert(QStringLiteral("CMDCMDLINE"),
                                 QStringLiteral("\"C:\\windows\\system32\\cmd.exe\" "));
    } else if (how == QLatin1String("script")) {
        start.environment.insert(QStringLiteral("CMDCMDLINE"),
                                 QStringLiteral("C:\\windows\\system32\\cmd.exe /c \"\"%1\" \"")
                                     .arg(windowsPath(folder + QStringLiteral("/zz-launch.bat"))));
    }
    const QByteArray out = runScript(folder, script, start);
    const QByteArray last = damaged ? "Joining failed. No part was deleted." : "Done!";
    QVERIFY2(out.contains(last), out.constData());
    QCOMPARE(out.contains(last + "\r\nPress any key to continue"), waits);
    QCOMPARE(out.contains("Press any key"), waits);
    // Nothing of the look at the command line shows.
    QVERIFY2(!out.contains("rror") && !out.contains("recognize"), out.constData());
    if (!damaged)
        QCOMPARE(readFile(folder + QStringLiteral("/key.bin")), content);
}

QTEST_APPLESS_MAIN(TestWineScript)
#include "test_winescript.moc"
