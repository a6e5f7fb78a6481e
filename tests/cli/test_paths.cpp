// Paths as the user types them and as the system resolves them: each command acts on the files
// the system finds for the path, never on those its text seems to name ("link/../f", a folder
// whose name is no valid text beside its look-alike), and on Windows every form of a path
// (backslashes, relative, \\?\, beyond 260 characters) splits, verifies and joins.
#include "BuiltProgram.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#endif

using TestFiles::readFile;
using TestFiles::writeFile;

namespace
{
struct Ran {
    int code = -1;
    QByteArray said;
};

// The program started in folder; on POSIX folder is the name of a child of parent given as
// bytes, which a QString could not hold.
Ran runIn(const QString& parent, const QByteArray& folder, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(parent);
    p.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    p.start(BuiltProgram::commandLine(), args);
#else
    // The shell changes into the folder by its bytes, handed to it as printf's escapes.
    QString escaped;
    for (const char c : folder)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRAVIK_TEST_FOLDER"), escaped);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/sh"),
            QStringList{
                QStringLiteral("-c"),
                QStringLiteral("cd \"$(printf \"$BRAVIK_TEST_FOLDER\")\" && exec \"$0\" \"$@\""),
                BuiltProgram::commandLine()} +
                args);
#endif
    Ran ran;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return ran;
    }
    ran.said = p.readAll();
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return ran;
}

Ran run(const QString& folder, const QStringList& args)
{
    return runIn(folder, QByteArrayLiteral("."), args);
}

#ifndef Q_OS_WIN
// Files in folders named by bytes: what a QString cannot name.
bool makeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

bool putBytes(const QByteArray& path, const QByteArray& data)
{
    std::FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return false;
    const bool all =
        std::fwrite(data.constData(), 1, size_t(data.size()), f) == size_t(data.size());
    return std::fclose(f) == 0 && all;
}

QByteArray bytesOf(const QByteArray& path)
{
    std::FILE* f = std::fopen(path.constData(), "rb");
    if (!f)
        return "<missing>";
    QByteArray all;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        all.append(buffer, qsizetype(n));
    std::fclose(f);
    return all;
}

// Every file of a folder (named by bytes) with its content.
QMap<QByteArray, QByteArray> filesIn(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> all;
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return all;
    while (const dirent* e = ::readdir(listing)) {
        const QByteArray name = e->d_name;
        if (name != "." && name != "..")
            all.insert(name, bytesOf(folder + '/' + name));
    }
    ::closedir(listing);
    return all;
}
#endif
} // namespace

class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void resolvedAsTheSystemDoes_data();
    void resolvedAsTheSystemDoes();
    void pathForms_data();
    void pathForms();
    void longFolder();
    void leftoverOfAStoppedRun_data();
    void leftoverOfAStoppedRun();
    void nameThatBeginsWithADash_data();
    void nameThatBeginsWithADash();

    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
};

void TestPaths::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo::exists(BuiltProgram::commandLine()));
}

void TestPaths::cleanupTestCase()
{
#ifndef Q_OS_WIN
    // Qt cannot name the folders whose names are no valid text.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), m_dir.path()});
#endif
}

// Two folders with a file f each, the parts of each split beside it: the one the system finds
// for the path, and the one its text seems to name. The command must change the first alone.
void TestPaths::resolvedAsTheSystemDoes_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("command");
    for (const char* layout : {"link/../name", "non-UTF-8 folder"}) {
        for (const char* command : {"join", "verify", "split", "encode"})
            QTest::addRow("%s, %s", layout, command) << layout << command;
    }
}

void TestPaths::resolvedAsTheSystemDoes()
{
#ifdef Q_OS_WIN
    QSKIP("Windows resolves .. by the path's text itself, and its names are UTF-16");
#else
    QFETCH(QString, layout);
    QFETCH(QString, command);
    const QByteArray top = QFile::encodeName(m_dir.path()) + "/" +
                           QByteArray(QTest::currentDataTag()).replace('/', '_').replace(' ', '_');
    QVERIFY(makeFolder(top));
    // meant: where the system resolves the path; seeming: what the text names.
    QByteArray meant, seeming, runFolder, argument;
    if (layout == QLatin1String("link/../name")) {
        // In top/a, l points to top/b: l/.. is top for the system, but a by the text.
        QVERIFY(makeFolder(top + "/a"));
        QVERIFY(makeFolder(top + "/b"));
        QVERIFY(::symlink("../b", (top + "/a/l").constData()) == 0);
        meant = top;
        seeming = top + "/a";
        runFolder = "a";
        argument = "l/../f";
    } else {
        // Qt reads the byte FF as U+FFFD, which is written EF BF BD: the sibling.
        meant = top + "/\xff";
        seeming = top + "/\xef\xbf\xbd";
        QVERIFY(makeFolder(meant));
        QVERIFY(makeFolder(seeming));
        runFolder = "\xff";
        argument = "f";
    }
    const QString topPath = QFile::decodeName(top);
    const QByteArray meantData = TestFiles::randomBytes(30000, 1);
    const QByteArray seemingData = TestFiles::randomBytes(20000, 2);
    const QByteArray password = "tiger\n";
    QVERIFY(putBytes(top + "/password", password));
    const QByteArray meantName = meant.mid(top.size() + 1);
    const QByteArray seemingName = seeming.mid(top.size() + 1);
    const auto inFolder = [&](const QByteArray& name) {
        return name.isEmpty() ? QByteArrayLiteral(".") : name;
    };
    for (const auto& [folder, data] :
         {std::pair{meantName, meantData}, {seemingName, seemingData}}) {
        QVERIFY(putBytes(top + "/" + folder + "/f", data));
        if (command != QLatin1String("split")) {
            const Ran split = runIn(topPath, inFolder(folder),
                                    {QStringLiteral("split"), QStringLiteral("f"),
                                     QStringLiteral("--count"), QStringLiteral("3")});
            QVERIFY2(split.code == 0, split.said.constData());
        }
    }
    if (command == QLatin1String("join")) {
        // The file at the meant name is stale; the parts make it whole again.
        QVERIFY(putBytes(meant + "/f", "stale"));
        QVERIFY(putBytes(seeming + "/f", "other stale"));
    }
    if (command == QLatin1String("verify")) {
        // Only the seeming folder's parts are damaged: checking those would fail.
        QByteArray part = bytesOf(seeming + "/f.2");
        part[10] = char(part[10] ^ 1);
        QVERIFY(putBytes(seeming + "/f.2", part));
    }
    const auto seemingBefore = filesIn(seeming);
    QStringList args{command, QFile::decodeName(argument)};
    if (command == QLatin1String("join"))
        args << QStringLiteral("--overwrite") << QStringLiteral("--delete-parts");
    if (command == QLatin1String("split"))
        args << QStringLiteral("--count") << QStringLiteral("2");
    if (command == QLatin1String("encode"))
        args << QStringLiteral("--password-file") << topPath + QStringLiteral("/password");
    const Ran ran = runIn(topPath, runFolder, args);
    QVERIFY2(ran.code == 0, ran.said.constData());

    // The seeming folder is as it was, its files each as they were.
    QCOMPARE(filesIn(seeming), seemingBefore);
    const auto meantNow = filesIn(meant);
    if (command == QLatin1String("join")) {
        QCOMPARE(meantNow.value("f"), meantData);
        QVERIFY(!meantNow.contains("f.1") && !meantNow.contains("f.sha256"));
    } else if (command == QLatin1String("verify")) {
        QVERIFY2(!ran.said.contains("damaged"), ran.said.constData());
        QCOMPARE(ran.said.count("ok"), 3);
    } else if (command == QLatin1String("split")) {
        QCOMPARE(meantNow.value("f.1") + meantNow.value("f.2"), meantData);
    } else {
        QVERIFY(meantNow.value("f") != meantData);
        const Ran back =
            runIn(topPath, runFolder,
                  {QStringLiteral("decode"), QFile::decodeName(argument),
                   QStringLiteral("--password-file"), topPath + QStringLiteral("/password")});
        QVERIFY2(back.code == 0, back.said.constData());
        QCOMPARE(filesIn(meant).value("f"), meantData);
        QCOMPARE(filesIn(seeming), seemingBefore);
    }
#endif
}

// Each form in which a Windows user gives a path: the checksum file names bare names, the join
// script is written, and verify and join take the parts back.
void TestPaths::pathForms_data()
{
    QTest::addColumn<QString>("form");
#ifdef Q_OS_WIN
    QTest::newRow("absolute, backslashes") << "absolute";
    QTest::newRow("relative, backslashes") << "relative";
    QTest::newRow("\\\\?\\ form") << "verbatim";
    QTest::newRow("drive and bare name") << "drive";
#endif
    QTest::newRow("absolute, slashes") << "slashes";
}

void TestPaths::pathForms()
{
    QFETCH(QString, form);
    const QString folder = m_dir.filePath(QStringLiteral("forms-") + form);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString file = folder + QStringLiteral("/sub/plain.bin");
    const QByteArray data = TestFiles::randomBytes(5000, 3);
    writeFile(file, data);
    QString given;
    QString runFolder = m_dir.path();
    if (form == QLatin1String("absolute")) {
        given = QDir::toNativeSeparators(file);
    } else if (form == QLatin1String("relative")) {
        given = QStringLiteral("sub\\plain.bin");
        runFolder = folder;
    } else if (form == QLatin1String("verbatim")) {
        given = QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(file);
    } else if (form == QLatin1String("drive")) {
        given = file.left(2) + QStringLiteral("plain.bin");
        runFolder = folder + QStringLiteral("/sub");
    } else {
        given = file;
    }
    const Ran split = run(
        runFolder, {QStringLiteral("split"), given, QStringLiteral("--size"), QStringLiteral("1")});
    QVERIFY2(split.code == 0, split.said.constData());
    QVERIFY2(!split.said.contains("script"), split.said.constData());
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".bat")));
    const QList<QByteArray> lines = readFile(file + QStringLiteral(".sha256")).split('\n');
    QCOMPARE(lines.size(), 6); // five parts and the end of the last line
    for (int k = 1; k <= 5; ++k) {
        const QByteArray& line = lines.at(k - 1);
        QVERIFY2(!line.startsWith('\\'), line.constData());
        QVERIFY2(line.endsWith("  plain.bin." + QByteArray::number(k)), line.constData());
    }
    const Ran verify = run(runFolder, {QStringLiteral("verify"), given});
    QVERIFY2(verify.code == 0, verify.said.constData());
    QCOMPARE(verify.said.count(": ok"), 5);
    QVERIFY(QFile::remove(file));
    const Ran join = run(runFolder, {QStringLiteral("join"), given});
    QVERIFY2(join.code == 0, join.said.constData());
    QCOMPARE(readFile(file), data);
}

// A folder far beyond Windows' old limit of 260 characters.
void TestPaths::longFolder()
{
    QString folder = m_dir.path();
    while (folder.size() < 400)
        folder += QStringLiteral("/") + QString(60, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/long.bin");
    const QByteArray data = TestFiles::randomBytes(3000, 4);
    writeFile(file, data);
    QCOMPARE(readFile(file), data);
    const QString given = QDir::toNativeSeparators(file);
    const Ran split = run(m_dir.path(), {QStringLiteral("split"), given, QStringLiteral("--size"),
                                         QStringLiteral("1")});
    QVERIFY2(split.code == 0, split.said.constData());
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".3")));
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".sha256")));
    const Ran verify = run(m_dir.path(), {QStringLiteral("verify"), given});
    QVERIFY2(verify.code == 0, verify.said.constData());
    QCOMPARE(verify.said.count(": ok"), 3);
    writeFile(file, "stale");
    const Ran join =
        run(m_dir.path(), {QStringLiteral("join"), given, QStringLiteral("--overwrite"),
                           QStringLiteral("--delete-parts")});
    QVERIFY2(join.code == 0, join.said.constData());
    QCOMPARE(readFile(file), data);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".1")));
}

// A new content that a stopped run left under its short hidden name goes with the next run in
// that folder, which says so in one line.
void TestPaths::leftoverOfAStoppedRun_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("encode") << "encode";
    QTest::newRow("join") << "join";
}

void TestPaths::leftoverOfAStoppedRun()
{
    QFETCH(QString, command);
    const QString folder = m_dir.filePath(QStringLiteral("leftover-") + command);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray data = TestFiles::randomBytes(3000, 7);
    writeFile(folder + QStringLiteral("/f.bin"), data);
    writeFile(folder + QStringLiteral("/password"), "tiger\n");
    if (command == QLatin1String("join")) {
        const Ran split = run(folder, {"split", "f.bin", "--count", "2"});
        QVERIFY2(split.code == 0, split.said.constData());
        QVERIFY(QFile::remove(folder + QStringLiteral("/f.bin")));
    }
    const QString leftover = folder + QStringLiteral("/.~bvkStale1");
    writeFile(leftover, QByteArray(2000, 'x'));
    {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    }
    const Ran ran = command == QLatin1String("join")
                        ? run(folder, {"join", "f.bin"})
                        : run(folder, {"encode", "f.bin", "--password-file", "password"});
    QVERIFY2(ran.code == 0, ran.said.constData());
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY2(ran.said.contains(".~bvkStale1: removed, left over from a run that was stopped"),
             ran.said.constData());
    QCOMPARE(ran.said.count("left over"), 1);
}

// "--" ends the options, as in every GNU tool: a name that begins with "-" comes after it.
void TestPaths::nameThatBeginsWithADash_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("check");
    const QString name = QStringLiteral("-f.bin");
    QTest::newRow("split without --")
        << QStringList{"split", name, "--count", "2"} << 2 << "nothing";
    QTest::newRow("split") << QStringList{"split", "--count", "2", "--", name} << 0 << "parts";
    QTest::newRow("verify") << QStringList{"verify", "--", name} << 0 << "parts";
    QTest::newRow("join") << QStringList{"join", "--overwrite", "--", name} << 0 << "joined";
    QTest::newRow("encode") << QStringList{"encode", "--password-file", "password", "--", name} << 0
                            << "encoded";
    QTest::newRow("decode") << QStringList{"decode", "--password-file", "password", "--", name} << 0
                            << "decoded";
    QTest::newRow("an option after --")
        << QStringList{"verify", "--", name, "--overwrite"} << 2 << "nothing";
}

void TestPaths::nameThatBeginsWithADash()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, check);
    // One folder for the rows, in order: each works on what the one before left.
    const QString folder = m_dir.filePath(QStringLiteral("dash"));
    const QString file = folder + QStringLiteral("/-f.bin");
    const QByteArray data = TestFiles::randomBytes(3000, 6);
    if (!QFileInfo::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        writeFile(file, data);
        writeFile(folder + QStringLiteral("/password"), "tiger\n");
    }
    const Ran ran = run(folder, args);
    QVERIFY2(ran.code == code, ran.said.constData());
    if (check == QLatin1String("nothing"))
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".1")) || args.contains("verify"));
    else if (check == QLatin1String("parts"))
        QCOMPARE(readFile(file + QStringLiteral(".1")) + readFile(file + QStringLiteral(".2")),
                 data);
    else if (check == QLatin1String("encoded"))
        QVERIFY(readFile(file) != data && readFile(file).size() > data.size());
    else
        QCOMPARE(readFile(file), data);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
