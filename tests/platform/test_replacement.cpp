#include "TestFiles.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace
{
// Every name in the folder, hidden ones included, so a left-over temporary file shows.
QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestReplacement : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void replacementKeepsModeAndLink_data();
    void replacementKeepsModeAndLink();
    void replacementFaultsKeepOldFile_data();
    void replacementFaultsKeepOldFile();
    void callsNotOfferedAreSkipped_data();
    void callsNotOfferedAreSkipped();
    void textLinesEndInCrLf();
    void textLinesFailureKeepsOldFile();

private:
    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& data)
    {
        TestFiles::writeFile(file(name), data);
    }
};

void TestReplacement::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLocale::setDefault(QLocale::c());
}

void TestReplacement::cleanup()
{
    Files::Faults::reset();
}

void TestReplacement::replacementKeepsModeAndLink_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed new file") << true;
    QTest::newRow("named new file") << false;
}

void TestReplacement::replacementKeepsModeAndLink()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX modes and symbolic links; fileKeepsItsAttributes checks what Windows keeps");
#else
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("target.txt");
    TestFiles::writeFile(path, "old content that is longer");
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // The superuser can give the file away; the replacement must then keep that owner.
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 1234, 2345), 0);
    QVERIFY(QFile::link(path, dir.filePath("link.txt")));

    Files::NewFile r;
    // The replacement is opened through the link, so the fault names the link.
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, "link.txt");
    QVERIFY(r.replace(dir.filePath("link.txt")));
    if (!unnamed) {
        // Named, short and hidden, whatever the length of the file's own name.
        QCOMPARE(r.isUnnamed(), false);
        const QStringList names = allNames(dir.path());
        QCOMPARE(names.size(), 3);
        const QString temporary = names.first();
        QVERIFY2(temporary.startsWith(".~bvk") && temporary.size() == 11, qPrintable(temporary));
    } else if (!r.isUnnamed()) {
        QSKIP("this file system offers no unnamed files");
    }
    // More room set aside than used leaves no trailing bytes.
    QVERIFY(r.reserve(100));
    QVERIFY(r.write("new ", 4));
    QVERIFY(r.write("text", 4));
    // Nothing changes before commit().
    const auto before = Files::readAll(path);
    QVERIFY(before);
    QCOMPARE(*before, QByteArray("old content that is longer"));
    QVERIFY(r.commit());

    const auto after = Files::readAll(path);
    QVERIFY(after);
    QCOMPARE(*after, QByteArray("new text"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    if (root) {
        QCOMPARE(int(st.st_uid), 1234);
        QCOMPARE(int(st.st_gid), 2345);
    }
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
    QCOMPARE(allNames(dir.path()), QStringList({"link.txt", "target.txt"}));

    // Without commit() the old file stays, and nothing is left beside it.
    {
        Files::NewFile dropped;
        QVERIFY(dropped.replace(path));
        QVERIFY(dropped.write("lost", 4));
    }
    const auto kept = Files::readAll(path);
    QVERIFY(kept);
    QCOMPARE(*kept, QByteArray("new text"));
    QCOMPARE(allNames(dir.path()), QStringList({"link.txt", "target.txt"}));

    QVERIFY(!r.replace(dir.filePath("missing.txt")));
    QCOMPARE(r.failure().words, QStringLiteral("the file does not exist"));
    QCOMPARE(r.failure().kind, FailureKind::Missing);
    QVERIFY(!QFile::exists(dir.filePath("missing.txt")));
#endif
}

void TestReplacement::replacementFaultsKeepOldFile_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("unnamed");
    using Op = Files::Faults::Op;
    for (const bool unnamed : {true, false}) {
        const char* kind = unnamed ? "unnamed" : "named";
        QTest::addRow("open, %s", kind) << int(Op::Open) << unnamed;
        QTest::addRow("reserve, %s", kind) << int(Op::Resize) << unnamed;
        QTest::addRow("write, %s", kind) << int(Op::Write) << unnamed;
        QTest::addRow("flush, %s", kind) << int(Op::Flush) << unnamed;
        QTest::addRow("close, %s", kind) << int(Op::Close) << unnamed;
        QTest::addRow("rename, %s", kind) << int(Op::Rename) << unnamed;
    }
}

void TestReplacement::replacementFaultsKeepOldFile()
{
    QFETCH(int, op);
    QFETCH(bool, unnamed);
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, "keep.txt");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("keep.txt");
    TestFiles::writeFile(path, "old");
    Files::Faults::failAt(Files::Faults::Op(op), "keep.txt");
    Files::NewFile r;
    const bool ok = r.replace(path) && r.reserve(11) && r.write("new content", 11) && r.commit();
    QVERIFY(!ok);
    QCOMPARE(r.failure().words, QStringLiteral("simulated failure"));
    const auto content = Files::readAll(path);
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("old"));
    QCOMPARE(allNames(dir.path()), QStringList({"keep.txt"}));
    QVERIFY(!r.replaced());
}

void TestReplacement::callsNotOfferedAreSkipped_data()
{
    QTest::addColumn<QList<int>>("missing");
    using Op = Files::Faults::Op;
    QTest::newRow("no unnamed files") << QList<int>{int(Op::Unnamed)};
    QTest::newRow("no owners") << QList<int>{int(Op::Owner)};
    QTest::newRow("no modes") << QList<int>{int(Op::Mode)};
    QTest::newRow("no room set aside") << QList<int>{int(Op::Allocate)};
    QTest::newRow("no folder flush") << QList<int>{int(Op::FolderFlush)};
    QTest::newRow("no locks") << QList<int>{int(Op::Lock)};
    QTest::newRow("none of them (FAT)")
        << QList<int>{int(Op::Unnamed),  int(Op::Owner),       int(Op::Mode),
                      int(Op::Allocate), int(Op::FolderFlush), int(Op::Lock)};
}

void TestReplacement::callsNotOfferedAreSkipped()
{
    QFETCH(QList<int>, missing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("plain.txt");
    TestFiles::writeFile(path, "old");
    // A folder's flush is named by the folder; every other call by the file.
    for (const int op : missing) {
        const auto call = Files::Faults::Op(op);
        Files::Faults::failAt(call, call == Files::Faults::Op::FolderFlush ? dir.path() : path);
    }
    // A good run stays good: the replacement and the binary handle work all the same.
    Files::NewFile r;
    QVERIFY2(r.replace(path), qPrintable(r.failure().words));
    // The fault reached this file: its new content has a name.
    if (missing.contains(int(Files::Faults::Op::Unnamed)))
        QVERIFY(!r.isUnnamed());
    QVERIFY2(r.reserve(100), qPrintable(r.failure().words));
    QVERIFY2(r.write("new content", 11), qPrintable(r.failure().words));
    QVERIFY2(r.commit(), qPrintable(r.failure().words));
    QVERIFY(r.replaced());
    Files::BinaryFile f;
    QVERIFY2(f.open(path), qPrintable(f.failure().words));
    QVERIFY(f.write("N", 1));
    QVERIFY2(f.flush(), qPrintable(f.failure().words));
    QVERIFY(f.close());
    const auto content = Files::readAll(path);
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("New content"));
    QCOMPARE(allNames(dir.path()), QStringList({"plain.txt"}));
}

void TestReplacement::textLinesEndInCrLf()
{
    writeFile("script.bat", QByteArray(500, 'z')); // an older, longer text is replaced whole
    QVERIFY(Files::writeTextLines(file("script.bat"), {"@ECHO OFF", "", "ECHO Done!"}));
    const auto content = Files::readAll(file("script.bat"));
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("@ECHO OFF\r\n\r\nECHO Done!\r\n"));

    // A link at the name is replaced by the text, and what it pointed to stays; LF ends too.
    writeFile("victim.txt", "victim");
    QVERIFY(QFile::link(file("victim.txt"), file("list.sha256")));
    QVERIFY(Files::writeTextLines(file("list.sha256"), {"a", "b"}, Files::LineEnd::Lf));
    QVERIFY(!QFileInfo(file("list.sha256")).isSymLink());
    QCOMPARE(Files::readAll(file("list.sha256")).value(), QByteArray("a\nb\n"));
    QCOMPARE(Files::readAll(file("victim.txt")).value(), QByteArray("victim"));
}

void TestReplacement::textLinesFailureKeepsOldFile()
{
    writeFile("old.bat", "old");
    Files::Faults::failAt(Files::Faults::Op::WriteText, "old.bat");
    const Status written = Files::writeTextLines(file("old.bat"), {"new"});
    QVERIFY(!written);
    QVERIFY(!written.error().words.isEmpty());
    const auto content = Files::readAll(file("old.bat"));
    QVERIFY(content);
    QCOMPARE(*content, QByteArray("old"));
    // A folder in the way cannot be written as a file.
    QVERIFY(QDir(m_dir.path()).mkpath("dir.bat"));
    QVERIFY(!Files::writeTextLines(file("dir.bat"), {"x"}));
}

QTEST_GUILESS_MAIN(TestReplacement)
#include "test_replacement.moc"
