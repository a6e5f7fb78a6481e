// The console twin (bravik2000.com) typed in cmd without a command: it starts the window
// program beside it with the same arguments and gives the prompt back at once, while the
// windows stay open. Checked with the built programs, and with this test program standing in
// for bravik2000.exe to record what it was given.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace
{

const char* const RecordVariable = "BRAVIK_STANDIN_RECORD";

// As the stand-in: writes its process id, working folder and arguments, one a line, and then
// stays, as windows would, until the test ends it.
int standIn(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QFile record(qEnvironmentVariable(RecordVariable) + QStringLiteral(".part"));
    if (!record.open(QIODevice::WriteOnly))
        return 3;
    QStringList lines{QString::number(QCoreApplication::applicationPid()), QDir::currentPath()};
    lines << QCoreApplication::arguments().mid(1);
    record.write(lines.join(u'\n').toUtf8());
    record.close();
    // Whole or not at all: the test reads it the moment it is there.
    if (!record.rename(qEnvironmentVariable(RecordVariable)))
        return 3;
    QThread::sleep(120);
    return 0;
}

#ifdef Q_OS_WIN
// The id of the process that started process, 0 when there is no such process.
qint64 parentOf(qint64 process)
{
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    qint64 parent = 0;
    for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry))
        if (entry.th32ProcessID == DWORD(process))
            parent = entry.th32ParentProcessID;
    CloseHandle(all);
    return parent;
}

// The processes named name that process started.
QList<qint64> startedBy(qint64 process, const QString& name)
{
    QList<qint64> found;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry))
        if (entry.th32ParentProcessID == DWORD(process) &&
            QString::fromWCharArray(entry.szExeFile).compare(name, Qt::CaseInsensitive) == 0)
            found << entry.th32ProcessID;
    CloseHandle(all);
    return found;
}

// True when process was running and is ended now.
bool end(qint64 process)
{
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(process));
    if (!h)
        return false;
    const bool ended = TerminateProcess(h, 9) && WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}
#endif

} // namespace

class TestConsoleTwin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handsOverTheArguments_data();
    void handsOverTheArguments();
    void opensTheWindowsAndReturns();
    void saysSoWithoutTheWindowProgram();

private:
    struct Ran {
        int status = -1;
        qint64 pid = 0;
        qint64 took = 0;
        QByteArray output;
    };
    static Ran runTwin(const QString& twin, const QStringList& args, const QString& folder,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // A folder with the console twin and what it loads, without the window program.
    static bool copyTwin(const QString& to);
};

void TestConsoleTwin::initTestCase()
{
#ifndef Q_OS_WIN
    QSKIP("the console twin is the Windows build's bravik2000.com; tested under Wine");
#endif
}

TestConsoleTwin::Ran TestConsoleTwin::runTwin(const QString& twin, const QStringList& args,
                                              const QString& folder, const QProcessEnvironment& env)
{
    Ran ran;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(twin, args);
    if (!p.waitForStarted(30000))
        return ran;
    ran.pid = p.processId();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return ran;
    }
    ran.took = clock.elapsed();
    ran.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.output = p.readAll();
    return ran;
}

bool TestConsoleTwin::copyTwin(const QString& to)
{
    const QDir build(qEnvironmentVariable("BRAVIK_BINARY_DIR"));
    QStringList files{QStringLiteral("bravik2000.com")};
    files << build.entryList({QStringLiteral("*.dll")}, QDir::Files);
    for (const QString& plugin : build.entryList({QStringLiteral("platforms")}, QDir::Dirs))
        for (const QString& dll : QDir(build.filePath(plugin)).entryList(QDir::Files))
            files << plugin + u'/' + dll;
    for (const QString& file : files) {
        QDir(to).mkpath(QFileInfo(file).path());
        if (!QFile::copy(build.filePath(file), QDir(to).filePath(file)))
            return false;
    }
    return true;
}

void TestConsoleTwin::handsOverTheArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("a lone file") << QStringList{"data.bin"};
    // The whole name reaches the window program, as the wide command line has it.
    QTest::newRow("a name with blanks and letters beyond ASCII")
        << QStringList{QStringLiteral("my old r\u00e9sum\u00e9 \u041f.bin")};
    QTest::newRow("a folder with a trailing backslash") << QStringList{"sub dir\\"};
}

void TestConsoleTwin::handsOverTheArguments()
{
#ifdef Q_OS_WIN
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString programs = dir.filePath(QStringLiteral("programs"));
    QVERIFY(copyTwin(programs));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(),
                        programs + QStringLiteral("/bravik2000.exe")));
    // The files exist, as for a lone FILE the windows open.
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/sub dir")));
    for (const QString& name : args)
        if (!name.endsWith(u'\\')) {
            QFile f(work + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

    const QString record = dir.filePath(QStringLiteral("record.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(RecordVariable), record);
    const Ran ran = runTwin(programs + QStringLiteral("/bravik2000.com"), args, work, env);
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.output, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 30000);
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    QVERIFY(lines.size() >= 2);
    const qint64 standIn = lines.at(0).toLongLong();
    // Still there after the twin ended: ended here, not by the twin.
    QCOMPARE(parentOf(standIn), ran.pid);
    QVERIFY(end(standIn));
    QCOMPARE(QDir(lines.at(1)).canonicalPath(), QDir(work).canonicalPath());
    QCOMPARE(lines.mid(2), args);
#endif
}

void TestConsoleTwin::opensTheWindowsAndReturns()
{
#ifdef Q_OS_WIN
    // The built programs: the twin returns long before the window program would end by itself.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Ran ran = runTwin(
        QDir(qEnvironmentVariable("BRAVIK_BINARY_DIR")).filePath(QStringLiteral("bravik2000.com")),
        {}, work.path());
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.output, QByteArray());
    QVERIFY2(ran.took < 20000, qPrintable(QString::number(ran.took)));
    const QList<qint64> windows = startedBy(ran.pid, QStringLiteral("bravik2000.exe"));
    QCOMPARE(windows.size(), 1);
    QVERIFY2(end(windows.first()), "the window program had ended by itself");
#endif
}

void TestConsoleTwin::saysSoWithoutTheWindowProgram()
{
#ifdef Q_OS_WIN
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyTwin(dir.path()));
    const Ran ran = runTwin(dir.filePath(QStringLiteral("bravik2000.com")), {}, dir.path());
    QCOMPARE(ran.status, 1);
    QCOMPARE(QString::fromUtf8(ran.output).trimmed(),
             QStringLiteral("bravik2000: cannot start the window program ") +
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("bravik2000.exe"))));
#endif
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(RecordVariable))
        return standIn(argc, argv);
    QCoreApplication app(argc, argv);
    TestConsoleTwin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_consoletwin.moc"
