#include "TestFiles.h"
#include "TinyDisk.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/fsuid.h>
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
#ifdef Q_OS_UNIX
// The system's own words for an error code.
QString systemWords(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Fills the file system of path with a file there until not one byte more fits.
bool fillUp(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}
#endif

// Moves the file onto the name, replacing what is there, as another program's save does.
bool moveOnto(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(QDir::toNativeSeparators(from).toStdWString().c_str(),
                       QDir::toNativeSeparators(to).toStdWString().c_str(),
                       MOVEFILE_REPLACE_EXISTING);
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Names that the next run's sweep removes as leftovers (the new content's short hidden name):
// whatever a kill leaves there is not kept.
bool sweptName(const QString& name)
{
    return name.startsWith(QLatin1String(".~bvk")) && name.size() == 11;
}

// Each name in the folder that a kill would leave for good, with the file it names (which
// Windows shows even while the run holds it unshared).
using Kept = QMap<QString, std::pair<quint64, quint64>>;
Kept keptFiles(const QString& folder)
{
    Kept kept;
    for (const QString& name : allNames(folder)) {
        if (!sweptName(name))
            kept.insert(name, Files::Folder::identity(QDir(folder).filePath(name)));
    }
    return kept;
}

QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> found;
    for (const QString& name : allNames(folder))
        found.insert(name, TestFiles::readFile(QDir(folder).filePath(name)));
    return found;
}

// The steps of a replacement without a swap of names, as the file layer's renames count
// them: where its faults and actions land.
enum Step { BeforeTheLook = 1, BeforeSettingAside, BeforeGivingTheName };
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
    void rewriteGoesOverWhatWasWritten();
    void gatheredBytesKeepTheirPlace();
    void callsNotOfferedAreSkipped_data();
    void callsNotOfferedAreSkipped();
    void replacementKeepsANewerFile_data();
    void replacementKeepsANewerFile();
    void replacementKeepsTheDataAtEveryStep_data();
    void replacementKeepsTheDataAtEveryStep();
    void leftoversOfStoppedRuns();
    void leftoversSweptOncePerRun();
    void createRefusesWhatAppeared_data();
    void createRefusesWhatAppeared();
    void createWithOverwriteReplacesALink_data();
    void createWithOverwriteReplacesALink();
    void createFaultsLeaveNothing_data();
    void createFaultsLeaveNothing();
    void textLinesEndInCrLf();
    void textLinesFailureKeepsOldFile();
    void longTextLines_data();
    void longTextLines();
    void textLinesOnAFullDisk();
    void deniedIsNoReadOnlyFile_data();
    void deniedIsNoReadOnlyFile();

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

// A header written last, over room left for it: the appends go on after it, and the room set
// aside beyond the end is still cut off. Past the end nothing is written.
void TestReplacement::rewriteGoesOverWhatWasWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("head.txt");
    TestFiles::writeFile(path, "old");
    Files::NewFile r;
    QVERIFY(r.replace(path) && r.reserve(64) && r.write("....|body", 9));
    QVERIFY(r.rewrite(0, "head", 4));
    QVERIFY(r.write("|tail", 5));
    QVERIFY(r.commit());
    QCOMPARE(*Files::readAll(path), QByteArray("head|body|tail"));

    Files::NewFile past;
    QVERIFY(past.replace(path) && past.write("new", 3));
    QVERIFY(!past.rewrite(2, "xy", 2));
    QCOMPARE(*Files::readAll(path), QByteArray("head|body|tail"));
    QCOMPARE(allNames(dir.path()), QStringList({"head.txt"}));
}

// Small files gathered in memory land where they were appended, between the writes before
// and after them; those that no longer fit go out first, in their order.
void TestReplacement::gatheredBytesKeepTheirPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("all.txt");
    TestFiles::writeFile(path, "old");
    Files::NewFile r;
    QVERIFY(r.replace(path) && r.write("head|", 5));
    QVERIFY(r.gather("one|"));
    QVERIFY(r.gather("two|"));
    QVERIFY(r.gather(""));
    QCOMPARE(r.gathered(), qint64(8));
    // Nothing of them is written yet.
    QCOMPARE(r.file().size(), qint64(5));
    QVERIFY(r.write("mid|", 4));
    QCOMPARE(r.gathered(), qint64(0));
    const QByteArray most(Files::NewFile::GatherBytes - 2, 'm');
    QVERIFY(r.gather(most));
    QCOMPARE(r.file().size(), qint64(17));
    QVERIFY(r.gather("|three"));
    QCOMPARE(r.gathered(), qint64(6));
    QCOMPARE(r.file().size(), qint64(17) + most.size());
    QCOMPARE(*Files::readAll(path), QByteArray("old"));
    QVERIFY2(r.commit(), qPrintable(r.failure().words));
    QCOMPARE(*Files::readAll(path), "head|one|two|mid|" + most + "|three");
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

// Another program gives the name a newer file at the last moment, while the new content is
// about to take the name: that newer file stays, under the name or under its own. With the
// swap of names it acts just before the swap; without one (Windows; on Linux a file system
// without RENAME_EXCHANGE) the old file is set aside and the new content then takes the free
// name, and it acts after the look at the name or once the old file is aside.
void TestReplacement::replacementKeepsANewerFile_data()
{
    QTest::addColumn<bool>("swap"); // whether the file system may swap the names
    QTest::addColumn<int>("step");  // the rename before which the other program acts
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("unnamed");
    for (const bool unnamed : {true, false}) {
        const char* how = unnamed ? "unnamed" : "named";
        QTest::addRow("nothing, %s", how) << true << int(BeforeTheLook) << "nothing" << unnamed;
        QTest::addRow("a newer file moved in, %s", how)
            << true << int(BeforeTheLook) << "moved in" << unnamed;
        QTest::addRow("the old file removed, %s", how)
            << true << int(BeforeTheLook) << "removed" << unnamed;
        QTest::addRow("no swap, a newer file moved in after the look, %s", how)
            << false << int(BeforeSettingAside) << "moved in" << unnamed;
        QTest::addRow("no swap, the old file removed after the look, %s", how)
            << false << int(BeforeSettingAside) << "removed" << unnamed;
        QTest::addRow("no swap, a newer file moved in once the old one is aside, %s", how)
            << false << int(BeforeGivingTheName) << "moved in" << unnamed;
    }
}

void TestReplacement::replacementKeepsANewerFile()
{
    QFETCH(bool, swap);
    QFETCH(int, step);
    QFETCH(QString, what);
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("small");
    const QString newer = dir.filePath("small.new");
    TestFiles::writeFile(path, "read");
    TestFiles::writeFile(newer, "newer");
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, path);
    if (!swap)
        Files::Faults::failAt(Files::Faults::Op::Exchange, path);
    for (int before = BeforeTheLook; before < step; ++before)
        Files::Faults::actBefore(Files::Faults::Op::Rename, path, [] {});
    bool acted = false, done = false;
    Files::Faults::actBefore(Files::Faults::Op::Rename, path, [&] {
        acted = true;
        if (what == "moved in")
            done = moveOnto(newer, path);
        else if (what == "removed")
            done = QFile::remove(path);
    });
    Files::NewFile r;
    QVERIFY2(r.replace(path), qPrintable(r.failure().words));
    if (unnamed && !r.isUnnamed())
        QSKIP("this file system offers no unnamed files");
    QVERIFY(r.write("encoded", 7));
    const bool committed = r.commit();
    QVERIFY2(acted, "the other program never got its turn");
#ifdef Q_OS_WIN
    // From the look on, the old file is held: the other program is refused.
    QCOMPARE(done, what != "nothing" && step != BeforeSettingAside);
#else
    QCOMPARE(done, what != "nothing");
#endif
    if (!done) {
        QVERIFY2(committed, qPrintable(r.failure().words));
        QCOMPARE(TestFiles::readFile(path), QByteArray("encoded"));
        QCOMPARE(TestFiles::readFile(newer), QByteArray("newer"));
        QCOMPARE(allNames(dir.path()), QStringList({"small", "small.new"}));
        return;
    }
    QVERIFY(!committed);
    QVERIFY(!r.replaced());
    QCOMPARE(r.failure().words, QStringLiteral("another program replaced it meanwhile"));
    QCOMPARE(r.failure().file, path);
    if (what == "moved in") {
        QCOMPARE(TestFiles::readFile(path), QByteArray("newer"));
        QCOMPARE(allNames(dir.path()), QStringList({"small"}));
    } else {
        QCOMPARE(allNames(dir.path()), QStringList({"small.new"}));
    }
}

// A kill or a failure at any step of a replacement without a swap of names leaves the old
// content or the new one under a name that no sweep removes, and a failure leaves the old
// file as it was. The old file may be held open by the run (as an encode holds it) and may
// carry a read-only mark.
void TestReplacement::replacementKeepsTheDataAtEveryStep_data()
{
    QTest::addColumn<QString>("event"); // "kill": what a kill would leave at that step
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("original"); // the old file open, as the run that read it has it
    QTest::addColumn<bool>("readOnly");
    const struct {
        const char* name;
        const char* event;
        int step;
    } cases[] = {
        {"a kill before the look", "kill", BeforeTheLook},
        {"a kill before the old file is set aside", "kill", BeforeSettingAside},
        {"a kill before the new content takes the name", "kill", BeforeGivingTheName},
        {"setting the old file aside fails", "rename fails", BeforeSettingAside},
        {"giving the name fails", "rename fails", BeforeGivingTheName},
        {"closing the new content fails", "close fails", BeforeGivingTheName},
        {"removing the old content fails", "remove fails", BeforeGivingTheName},
        {"nothing happens", "nothing", BeforeTheLook},
    };
    for (const auto& c : cases) {
        for (const bool original : {false, true}) {
            QTest::addRow("%s%s", c.name, original ? ", old file open" : "")
                << c.event << c.step << original << false;
        }
    }
    QTest::newRow("nothing happens, read-only") << "nothing" << int(BeforeTheLook) << true << true;
    QTest::newRow("a kill before the new content takes the name, read-only")
        << "kill" << int(BeforeGivingTheName) << true << true;
}

void TestReplacement::replacementKeepsTheDataAtEveryStep()
{
    QFETCH(QString, event);
    QFETCH(int, step);
    QFETCH(bool, original);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("small");
    TestFiles::writeFile(path, "read");
    using Op = Files::Faults::Op;
    Files::Faults::failAt(Op::Unnamed, path);
    Files::Faults::failAt(Op::Exchange, path);
    bool acted = false;
    Kept kept;
    const auto old = Files::Folder::identity(path);
    if (event == "kill") {
        for (int before = BeforeTheLook; before < step; ++before)
            Files::Faults::actBefore(Op::Rename, path, [] {});
        Files::Faults::actBefore(Op::Rename, path, [&] {
            acted = true;
            kept = keptFiles(dir.path());
        });
    } else if (event == "rename fails") {
        Files::Faults::failAt(Op::Rename, path, step);
    } else if (event == "close fails") {
        Files::Faults::failAt(Op::Close, path);
    } else if (event == "remove fails") {
        Files::Faults::failAt(Op::Remove, path);
    }
    if (readOnly)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    const auto writable = qScopeGuard([&] {
        for (const QString& name : allNames(dir.path()))
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    });
    Files::NewFile r;
    QVERIFY2(r.replace(path), qPrintable(r.failure().words));
    // A read-only file is only read.
    Files::BinaryFile in;
    if (original)
        QVERIFY2(readOnly ? in.openForReading(path) : in.openExisting(path),
                 qPrintable(in.failure().words));
    QVERIFY(r.write("encoded", 7));
    const bool committed = r.commit(original ? &in : nullptr);
    QVERIFY(!in.isOpen());
    const QMap<QString, QByteArray> after = contents(dir.path());
    if (event == "kill") {
        QVERIFY2(acted, "the step was never reached");
        // The name holds the old file, or the old file is beside it where no sweep takes it;
        // nothing else is in sight. The run never writes the old file.
        QCOMPARE(kept, (Kept{{step == BeforeGivingTheName ? "small.bvk-old" : "small", old}}));
    }
    if (event == "kill" || event == "nothing" || event == "remove fails") {
        QVERIFY2(committed, qPrintable(r.failure().words));
        QVERIFY(r.replaced());
        // The old content goes with a success; should its removal fail, it stays in sight.
        QMap<QString, QByteArray> expected{{"small", "encoded"}};
        if (event == "remove fails")
            expected.insert("small.bvk-old", "read");
        QCOMPARE(after, expected);
        // The new content carries the mark over.
        QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner,
                 readOnly ? 0 : QFile::WriteOwner);
        return;
    }
    QVERIFY(!committed);
    QVERIFY(!r.replaced());
    QCOMPARE(r.failure().words, QStringLiteral("simulated failure"));
    QCOMPARE(r.failure().file, path);
    QCOMPARE(after, (QMap<QString, QByteArray>{{"small", "read"}}));
}

namespace
{
// Sets the file's last write an hour back, without opening it for reading or writing.
bool makeOld(const QString& path)
{
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(
        QDir::toNativeSeparators(path).toStdWString().c_str(), FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 3600ULL * 10000000ULL;
    FILETIME old{t.LowPart, t.HighPart};
    const bool set = SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
    return set;
#else
    const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
#endif
}

QStringList removedLeftovers;
} // namespace

// What stopped runs left behind goes with the next new file in the folder, and only that: a
// waiting new content that a live run holds stays, as does one written just now (its run may
// not hold it yet) and anything else with a like name.
void TestReplacement::leftoversOfStoppedRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    removedLeftovers.clear();
    Files::setLeftoverNotice([](const QString& path) { removedLeftovers.append(path); });
    const auto noNotice = qScopeGuard([] { Files::setLeftoverNotice(nullptr); });
    // A live run's new content under its short name, old already.
    TestFiles::writeFile(dir.filePath("busy.bin"), "busy");
    Files::Faults::failAt(Files::Faults::Op::Unnamed, "busy.bin");
    Files::NewFile busy;
    QVERIFY2(busy.replace(dir.filePath("busy.bin")), qPrintable(busy.failure().words));
    QVERIFY(busy.write("half", 4));
    const QStringList waiting = QDir(dir.path()).entryList({".~bvk*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(waiting.size(), 1);
    QVERIFY(makeOld(dir.filePath(waiting.first())));
    for (const char* name : {".~bvkStale1", ".~bvkFresh1", ".~bvkLonger1", ".~bvk"}) {
        TestFiles::writeFile(dir.filePath(name), "left over");
        if (QByteArray(name) != ".~bvkFresh1")
            QVERIFY(makeOld(dir.filePath(name)));
    }
    TestFiles::writeFile(dir.filePath("plain.bin"), "plain");
    Files::Faults::failAt(Files::Faults::Op::Unnamed, "plain.bin");
    Files::NewFile r;
    QVERIFY2(r.replace(dir.filePath("plain.bin")), qPrintable(r.failure().words));
    QVERIFY(r.write("new", 3));
    QVERIFY2(r.commit(), qPrintable(r.failure().words));
    QCOMPARE(removedLeftovers, QStringList{dir.filePath(".~bvkStale1")});
    QStringList expected{".~bvk",    ".~bvkFresh1", ".~bvkLonger1",
                         "busy.bin", "plain.bin",   waiting.first()};
    expected.sort();
    QStringList names = allNames(dir.path());
    names.sort();
    QCOMPARE(names, expected);
    busy.cancel();
    QVERIFY(!QFileInfo::exists(dir.filePath(waiting.first())));
}

// A run that lists its folder itself removes the leftovers from that listing, and its later
// new texts written into that folder list it for them no more; a text written on its own does.
void TestReplacement::leftoversSweptOncePerRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    removedLeftovers.clear();
    Files::setLeftoverNotice([](const QString& path) { removedLeftovers.append(path); });
    const auto noNotice = qScopeGuard([] { Files::setLeftoverNotice(nullptr); });
    TestFiles::writeLeftover(dir.filePath(".~bvkStale1"));
    TestFiles::writeFile(dir.filePath("p.1"), "one");
    TestFiles::writeFile(dir.filePath("p.2"), "two");
    TestFiles::writeFile(dir.filePath("q.1"), "other");
    Files::Folder folder;
    QVERIFY(folder.openOf(dir.filePath("p")));
    QStringList listed;
    for (const Files::Folder::Entry& e : folder.entries(QStringLiteral("p.")))
        listed.append(e.name);
    listed.sort();
    QCOMPARE(listed, (QStringList{"p.1", "p.2"}));
    // The listing removes nothing; the first new file removes what it noted.
    QVERIFY(removedLeftovers.isEmpty());
    // Left over by another run killed meanwhile, and old by now.
    TestFiles::writeLeftover(dir.filePath(".~bvkStale2"));
    using Files::LineEnd;
    QVERIFY(Files::writeTextLines(dir.filePath("p.bat"), {"a"}, LineEnd::CrLf, &folder));
    QCOMPARE(removedLeftovers, QStringList{dir.filePath(".~bvkStale1")});
    QVERIFY(Files::writeTextLines(dir.filePath("p.sha256"), {"b"}, LineEnd::Lf, &folder));
    QVERIFY(QFileInfo::exists(dir.filePath(".~bvkStale2")));
    QCOMPARE(TestFiles::readFile(dir.filePath("p.bat")), QByteArray("a\r\n"));
    QVERIFY(Files::writeTextLines(dir.filePath("p.bat"), {"c"}));
    QCOMPARE(removedLeftovers,
             (QStringList{dir.filePath(".~bvkStale1"), dir.filePath(".~bvkStale2")}));
    QVERIFY(!QFileInfo::exists(dir.filePath(".~bvkStale2")));
}

void TestReplacement::createRefusesWhatAppeared_data()
{
    QTest::addColumn<QString>("what"); // what another program puts at the name meanwhile
    QTest::addColumn<bool>("unnamed");
    for (const bool unnamed : {true, false}) {
        const char* how = unnamed ? "unnamed" : "named";
        QTest::addRow("nothing, %s", how) << "nothing" << unnamed;
        QTest::addRow("a file, %s", how) << "file" << unnamed;
        QTest::addRow("a link, %s", how) << "link" << unnamed;
        QTest::addRow("a link to nothing, %s", how) << "dangling link" << unnamed;
    }
}

void TestReplacement::createRefusesWhatAppeared()
{
    QFETCH(QString, what);
    QFETCH(bool, unnamed);
#ifdef Q_OS_WIN
    if (what.contains("link"))
        QSKIP("symbolic links need a privilege on Windows");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("made.bin");
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, path);
    Files::Folder folder;
    QVERIFY(folder.openOf(path));
    Files::NewFile n;
    QVERIFY2(n.create(folder, "made.bin", false), qPrintable(n.failure().words));
    if (unnamed && !n.isUnnamed())
        QSKIP("this file system offers no unnamed files");
    QCOMPARE(n.isUnnamed(), unnamed);
    QVERIFY(n.write("mine", 4));
    if (what == "file") {
        TestFiles::writeFile(path, "theirs");
    } else if (what == "link") {
        TestFiles::writeFile(dir.filePath("other.bin"), "theirs");
        QVERIFY(QFile::link(dir.filePath("other.bin"), path));
    } else if (what == "dangling link") {
        QVERIFY(QFile::link(dir.filePath("nowhere.bin"), path));
    }

    if (what == "nothing") {
        QVERIFY2(n.commit(), qPrintable(n.failure().words));
        QVERIFY(n.replaced());
        QCOMPARE(TestFiles::readFile(path), QByteArray("mine"));
        QCOMPARE(allNames(dir.path()), QStringList({"made.bin"}));
#ifdef Q_OS_UNIX
        // The mode of any new file, not that of a private one waiting for a name.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), int(0666 & ~mask));
#endif
        return;
    }
    QVERIFY(!n.commit());
    QVERIFY(!n.replaced());
    QCOMPARE(n.failure().kind, FailureKind::Exists);
    QCOMPARE(n.failure().file, path);
#ifdef Q_OS_UNIX
    QCOMPARE(n.failure().code, EEXIST);
    QCOMPARE(n.failure().words, systemWords(EEXIST));
#endif
    // What is there stays as it is, and nothing of the new file is left beside it.
    if (what == "file") {
        QCOMPARE(TestFiles::readFile(path), QByteArray("theirs"));
        QCOMPARE(allNames(dir.path()), QStringList({"made.bin"}));
    } else if (what == "link") {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(TestFiles::readFile(dir.filePath("other.bin")), QByteArray("theirs"));
        QCOMPARE(allNames(dir.path()), QStringList({"made.bin", "other.bin"}));
    } else {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(allNames(dir.path()), QStringList({"made.bin"}));
    }
}

void TestReplacement::createWithOverwriteReplacesALink_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed new file") << true;
    QTest::newRow("named new file") << false;
}

void TestReplacement::createWithOverwriteReplacesALink()
{
#ifdef Q_OS_WIN
    QSKIP("symbolic links need a privilege on Windows");
#else
    // A link planted at the name after the new file was begun is replaced itself: the new
    // content does not go where it points.
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("list.txt");
    TestFiles::writeFile(dir.filePath("victim.txt"), "victim");
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, path);
    Files::Folder folder;
    QVERIFY(folder.openOf(path));
    Files::NewFile n;
    QVERIFY(n.create(folder, "list.txt", true));
    QVERIFY(n.write("new list", 8));
    QVERIFY(QFile::link(dir.filePath("victim.txt"), path));
    QVERIFY2(n.commit(), qPrintable(n.failure().words));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(TestFiles::readFile(path), QByteArray("new list"));
    QCOMPARE(TestFiles::readFile(dir.filePath("victim.txt")), QByteArray("victim"));
    QCOMPARE(allNames(dir.path()), QStringList({"list.txt", "victim.txt"}));
#endif
}

void TestReplacement::createFaultsLeaveNothing_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<bool>("old"); // an old file is there, to be replaced
    using Op = Files::Faults::Op;
    for (const bool old : {false, true}) {
        for (const bool unnamed : {true, false}) {
            const char* how = unnamed ? "unnamed" : "named";
            const char* there = old ? "over an old file" : "into a free name";
            QTest::addRow("open, %s, %s", how, there) << int(Op::Open) << unnamed << old;
            QTest::addRow("write, %s, %s", how, there) << int(Op::Write) << unnamed << old;
            QTest::addRow("flush, %s, %s", how, there) << int(Op::Flush) << unnamed << old;
            QTest::addRow("rename, %s, %s", how, there) << int(Op::Rename) << unnamed << old;
        }
    }
}

void TestReplacement::createFaultsLeaveNothing()
{
    QFETCH(int, op);
    QFETCH(bool, unnamed);
    QFETCH(bool, old);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("made.bin");
    if (old)
        TestFiles::writeFile(path, "old");
    if (!unnamed)
        Files::Faults::failAt(Files::Faults::Op::Unnamed, path);
    Files::Faults::failAt(Files::Faults::Op(op), path);
    Files::Folder folder;
    QVERIFY(folder.openOf(path));
    Files::NewFile n;
    const bool ok = n.create(folder, "made.bin", old) && n.write("new content", 11) && n.commit();
    QVERIFY(!ok);
    QVERIFY(!n.replaced());
    QCOMPARE(n.failure().words, QStringLiteral("simulated failure"));
    QCOMPARE(n.failure().file, path);
    QCOMPARE(n.failure().kind, FailureKind::Io);
    QCOMPARE(allNames(dir.path()), old ? QStringList({"made.bin"}) : QStringList());
    if (old)
        QCOMPARE(TestFiles::readFile(path), QByteArray("old"));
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

// A text is written a piece of about a megabyte at a time: every line arrives whole and in
// order across the pieces, and a piece that fails keeps the old file.
void TestReplacement::longTextLines_data()
{
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("failingWrite"); // 0: none
    QTest::newRow("no lines") << 0 << 0 << 0;
    QTest::newRow("one empty line") << 0 << 1 << 0;
    QTest::newRow("lines across three pieces") << 999 << 3000 << 0;
    QTest::newRow("a line longer than a piece") << (5 << 19) << 2 << 0;
    QTest::newRow("the second piece fails") << 999 << 3000 << 2;
    QTest::newRow("the last piece fails") << 999 << 3000 << 3;
}

void TestReplacement::longTextLines()
{
    QFETCH(int, lineBytes);
    QFETCH(int, lines);
    QFETCH(int, failingWrite);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("long.txt");
    TestFiles::writeFile(path, "old");
    QList<QByteArray> text;
    QByteArray expected;
    for (int k = 0; k < lines; ++k) {
        // Each line its own, so that a line lost or doubled at a piece's end shows.
        QByteArray line = QByteArray::number(k).leftJustified(lineBytes, char('a' + k % 26));
        line.truncate(lineBytes);
        text.append(line);
        expected += line + "\r\n";
    }
    if (failingWrite)
        Files::Faults::failAt(Files::Faults::Op::WriteText, "long.txt", failingWrite);
    const Status written = Files::writeTextLines(path, text);
    QCOMPARE(bool(written), failingWrite == 0);
    QCOMPARE(TestFiles::readFile(path), failingWrite ? QByteArray("old") : expected);
    QCOMPARE(allNames(dir.path()), QStringList({"long.txt"}));
}

void TestReplacement::textLinesOnAFullDisk()
{
#ifdef Q_OS_WIN
    QSKIP("a full disk needs a tiny RAM disk, which Windows mounts only with a driver");
#else
    TinyDisk disk(file("tiny"), QStringLiteral("64k"));
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString path = disk.filePath("list.txt");
    QVERIFY(Files::writeTextLines(path, {"old"}));
    QVERIFY(fillUp(disk.filePath("filler")));
    for (const bool unnamed : {true, false}) {
        if (!unnamed)
            Files::Faults::failAt(Files::Faults::Op::Unnamed, path);
        const Status written = Files::writeTextLines(path, {QByteArray(16 * 1024, 'x'), "end"});
        QVERIFY(!written);
        QCOMPARE(written.error().kind, FailureKind::NoSpace);
        QCOMPARE(written.error().code, ENOSPC);
        QCOMPARE(written.error().words, systemWords(ENOSPC));
        QCOMPARE(written.error().file, path);
        QCOMPARE(TestFiles::readFile(path), QByteArray("old\r\n"));
        QCOMPARE(allNames(disk.path()), QStringList({"filler", "list.txt"}));
    }
#endif
}

void TestReplacement::deniedIsNoReadOnlyFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("readOnly"); // the file itself has no write permission
    QTest::newRow("a new file in a locked folder") << "open" << false;
    QTest::newRow("a text in a locked folder") << "text" << false;
    QTest::newRow("a new content beside a file in a locked folder") << "replace" << false;
    QTest::newRow("a file without write permission") << "open read-only" << true;
}

void TestReplacement::deniedIsNoReadOnlyFile()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX permissions: a folder without write permission for this user");
#else
    QFETCH(QString, action);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locked = dir.filePath("locked");
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    TestFiles::writeFile(locked + "/data.txt", "data");
    TestFiles::writeFile(dir.filePath("ro.txt"), "ro");
    QCOMPARE(::chmod(QFile::encodeName(locked + "/data.txt").constData(), 0666), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath("ro.txt")).constData(), 0444), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    // The superuser writes into any folder: the calls run as nobody, who may not.
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    auto undo = qScopeGuard([&] {
        if (root)
            ::setfsuid(0);
        ::chmod(QFile::encodeName(locked).constData(), 0755);
    });
    QString path;
    bool ok = true;
    Failure failure;
    if (action == "open" || action == "open read-only") {
        path = action == "open" ? locked + "/new.bin" : dir.filePath("ro.txt");
        Files::BinaryFile f;
        ok = f.open(path);
        failure = f.failure();
    } else if (action == "text") {
        path = locked + "/new.txt";
        const Status written = Files::writeTextLines(path, {"x"});
        ok = written.has_value();
        if (!ok)
            failure = written.error();
    } else {
        path = locked + "/data.txt";
        Files::NewFile n;
        ok = n.replace(path);
        failure = n.failure();
    }
    undo.dismiss();
    if (root)
        ::setfsuid(0);
    QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0755), 0);

    QVERIFY(!ok);
    QCOMPARE(failure.file, path);
    if (readOnly) {
        QCOMPARE(failure.kind, FailureKind::ReadOnly);
        QCOMPARE(failure.words, QStringLiteral("the file is read-only"));
    } else {
        // The folder refused; the file is not read-only, and the words are the system's.
        QCOMPARE(failure.kind, FailureKind::Io);
        QCOMPARE(failure.code, EACCES);
        QCOMPARE(failure.words, systemWords(EACCES));
    }
    QCOMPARE(allNames(locked), QStringList({"data.txt"}));
    QCOMPARE(TestFiles::readFile(locked + "/data.txt"), QByteArray("data"));
#endif
}

QTEST_GUILESS_MAIN(TestReplacement)
#include "test_replacement.moc"
