#include "platform/Cp850.h"
#include "platform/FileCalls.h"
#include "platform/FileFaults.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace
{
QStringList text(const QString& target, int parts, bool deleteMode)
{
    QStringList out;
    for (const QByteArray& line : JoinScript::lines(target, parts, deleteMode))
        out << Cp850::decode(line);
    return out;
}

const QString report = QStringLiteral("C:\\Transfer\\report.zip");
} // namespace

class TestJoinScript : public QObject
{
    Q_OBJECT
private slots:
    void partNames();
    void script_data();
    void script();
    void joinListFollowsNumbers();
    void percentIsDoubled();
    void folderIsLeftOut_data();
    void folderIsLeftOut();
    void partsCheckedBeforeAnythingChanges_data();
    void partsCheckedBeforeAnythingChanges();
    void lineThatFitsStaysWhole();
    void longListContinues_data();
    void longListContinues();
    void deleteModeGuardsEveryDelete();
    void exclamationSwitchesOffDelayedExpansion();
    void acceptedNames_data();
    void acceptedNames();
    void refusedNames_data();
    void refusedNames();
    void writtenInCodePage850();
    void writeFailureIsReported();
};

void TestJoinScript::partNames()
{
    QCOMPARE(partFileName(QStringLiteral("report.zip"), 3), QStringLiteral("report.zip.3"));
    QCOMPARE(partFileName(QStringLiteral("a"), 10), QStringLiteral("a.10"));
    QCOMPARE(partFileName(report, MaxParts), report + QStringLiteral(".32766"));
    QCOMPARE(joinScriptName(QStringLiteral("my file.bin")), QStringLiteral("my file.bin.bat"));
}

void TestJoinScript::script_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<QStringList>("expected");

    const QString off = QStringLiteral("@ECHO OFF");
    const QString joining = QStringLiteral("ECHO Joining Files...");
    const QString local = QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION");
    const QString ownFolder = QStringLiteral(R"(CD /D "%~dp0")");
    auto check = [](int k) {
        return QStringLiteral(R"(IF NOT EXIST "report.zip.%1" GOTO JoinFailed)").arg(k);
    };
    // A split leaves no part above its last one.
    auto noneAbove = [](int k) {
        return QStringLiteral(R"(IF EXIST "report.zip.%1" GOTO JoinFailed)").arg(k);
    };
    const QString delTarget = QStringLiteral(R"(IF EXIST "report.zip" DEL "report.zip")");
    const QString copy1 = QStringLiteral(R"(COPY "report.zip.1" "report.zip")");
    const QString failed = QStringLiteral("IF ERRORLEVEL 1 GOTO JoinFailed");
    const QString ren = QStringLiteral(R"(REN "report.zip.1" "report.zip")");
    const QString delBat = QStringLiteral(R"(DEL "report.zip.bat")");
    const QStringList tail{QStringLiteral("ECHO Done!"), QStringLiteral("GOTO :EOF"),
                           QStringLiteral(":JoinFailed"),
                           QStringLiteral("ECHO Joining failed. No part was deleted.")};

    // A bare name: the familiar lines, after a check that every part is there and with a
    // check after every copy.
    QTest::newRow("three parts")
        << QStringLiteral("report.zip") << 3 << false
        << QStringList{off,
                       joining,
                       check(1),
                       check(2),
                       check(3),
                       noneAbove(4),
                       delTarget,
                       copy1,
                       failed,
                       QStringLiteral(R"(COPY /B "report.zip"+"report.zip.2"+"report.zip.3")"),
                       failed} +
               tail;
    QTest::newRow("one part") << QStringLiteral("report.zip") << 1 << false
                              << QStringList{off,       joining, check(1), noneAbove(2),
                                             delTarget, copy1,   failed} +
                                     tail;
    QTest::newRow("no part") << QStringLiteral("report.zip") << 0 << false
                             << QStringList{off, joining, check(1), delTarget, copy1, failed} +
                                    tail;
    QTest::newRow("one part, delete")
        << QStringLiteral("report.zip") << 1 << true
        << QStringList{off, joining, check(1), noneAbove(2), delTarget, ren, delBat} + tail;
    QTest::newRow("no part, delete")
        << QStringLiteral("report.zip") << 0 << true
        << QStringList{off, joining, check(1), delTarget, ren, delBat} + tail;
    // Joined into the target, so a failed copy leaves every part as it was.
    QTest::newRow("three parts, delete")
        << QStringLiteral("report.zip") << 3 << true
        << QStringList{off,
                       joining,
                       check(1),
                       check(2),
                       check(3),
                       noneAbove(4),
                       delTarget,
                       QStringLiteral(
                           R"(COPY /B "report.zip.1"+"report.zip.2"+"report.zip.3" "report.zip")"),
                       failed,
                       QStringLiteral(R"(DEL "report.zip.1")"),
                       QStringLiteral(R"(DEL "report.zip.2")"),
                       QStringLiteral(R"(DEL "report.zip.3")"),
                       delBat} +
               tail;
    // A name with a folder: the script goes to its own folder and names bare files.
    QTest::newRow("folder, two parts")
        << QStringLiteral("/home/ann/Transfer/report.zip") << 2 << false
        << QStringList{off,
                       local,
                       joining,
                       ownFolder,
                       check(1),
                       check(2),
                       noneAbove(3),
                       delTarget,
                       copy1,
                       failed,
                       QStringLiteral(R"(COPY /B "report.zip"+"report.zip.2")"),
                       failed} +
               tail;
    QTest::newRow("folder, one part, delete")
        << QStringLiteral("Transfer/report.zip") << 1 << true
        << QStringList{off,          local,     joining, ownFolder, check(1),
                       noneAbove(2), delTarget, ren,     delBat} +
               tail;
    QTest::newRow("bare name with blanks")
        << QStringLiteral("my file.bin") << 2 << false
        << QStringList{off,
                       joining,
                       QStringLiteral(R"(IF NOT EXIST "my file.bin.1" GOTO JoinFailed)"),
                       QStringLiteral(R"(IF NOT EXIST "my file.bin.2" GOTO JoinFailed)"),
                       QStringLiteral(R"(IF EXIST "my file.bin.3" GOTO JoinFailed)"),
                       QStringLiteral(R"(IF EXIST "my file.bin" DEL "my file.bin")"),
                       QStringLiteral(R"(COPY "my file.bin.1" "my file.bin")"),
                       failed,
                       QStringLiteral(R"(COPY /B "my file.bin"+"my file.bin.2")"),
                       failed} +
               tail;
}

void TestJoinScript::script()
{
    QFETCH(QString, target);
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    QFETCH(QStringList, expected);
    QCOMPARE(text(target, parts, deleteMode), expected);
}

void TestJoinScript::joinListFollowsNumbers()
{
    for (const bool deleteMode : {false, true}) {
        const QStringList lines = text(QStringLiteral("f"), 11, deleteMode);
        const QStringList copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
        QCOMPARE(copies.size(), 1);
        QString expected =
            deleteMode ? QStringLiteral(R"(COPY /B "f.1")") : QStringLiteral(R"(COPY /B "f")");
        for (int k = 2; k <= 11; ++k)
            expected += QStringLiteral(R"(+"f.%1")").arg(k);
        // Joined into the target itself, so a failed copy leaves part 1 as it was.
        if (deleteMode)
            expected += QStringLiteral(R"( "f")");
        QCOMPARE(copies.first(), expected);
        QVERIFY(copies.first().contains(QStringLiteral(R"("f.9"+"f.10"+"f.11")")));
        if (deleteMode) {
            const QStringList dels =
                lines.filter(QRegularExpression(QStringLiteral("^DEL \"f\\.\\d+\"$")));
            QCOMPARE(dels.size(), 11);
            QCOMPARE(dels.first(), QStringLiteral(R"(DEL "f.1")"));
            QCOMPARE(dels.last(), QStringLiteral(R"(DEL "f.11")"));
        }
    }
}

void TestJoinScript::percentIsDoubled()
{
    const QStringList lines = text(QStringLiteral("a%1b.bin"), 2, true);
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.contains(QStringLiteral(R"(IF EXIST "a%%1b.bin" DEL "a%%1b.bin")")));
    QVERIFY(lines.contains(QStringLiteral(R"(COPY /B "a%%1b.bin.1"+"a%%1b.bin.2" "a%%1b.bin")")));
    QVERIFY(lines.contains(QStringLiteral(R"(DEL "a%%1b.bin.1")")));
    QVERIFY(lines.contains(QStringLiteral(R"(DEL "a%%1b.bin.bat")")));
    QVERIFY(text(QStringLiteral("a%1b.bin"), 1, true)
                .contains(QStringLiteral(R"(REN "a%%1b.bin.1" "a%%1b.bin")")));
    // No single % is left anywhere to expand.
    for (const QString& line : lines)
        QVERIFY2(!QString(line).replace(QStringLiteral("%%"), QString()).contains(QLatin1Char('%')),
                 qPrintable(line));
}

void TestJoinScript::folderIsLeftOut_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("absolute") << QStringLiteral("/tmp/x/a.bin");
    QTest::newRow("relative") << QStringLiteral("dir/sub/a.bin");
    QTest::newRow("current folder") << QStringLiteral("./a.bin");
    // What the folder holds never reaches the script, not even what a name may not hold.
    QTest::newRow("odd folder") << QStringLiteral("/we\"ird*|%PATH%/søster €/a.bin");
}

void TestJoinScript::folderIsLeftOut()
{
    QFETCH(QString, target);
    QVERIFY2(JoinScript::refusal(target).isEmpty(), qPrintable(JoinScript::refusal(target)));
    for (const int parts : {0, 1, 4}) {
        for (const bool deleteMode : {false, true}) {
            const QStringList lines = text(target, parts, deleteMode);
            // The same lines as for the bare name, but for going to the folder first.
            QStringList bare = text(QStringLiteral("a.bin"), parts, deleteMode);
            bare.insert(1, QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION"));
            bare.insert(3, QStringLiteral(R"(CD /D "%~dp0")"));
            QCOMPARE(lines, bare);
        }
    }
    QVERIFY(text(target, 1, true).contains(QStringLiteral(R"(REN "a.bin.1" "a.bin")")));
}

void TestJoinScript::partsCheckedBeforeAnythingChanges_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    for (const QString& target : {QStringLiteral("a.bin"), QStringLiteral("/d/a.bin")}) {
        for (const int parts : {0, 1, 2, 40}) {
            for (const bool deleteMode : {false, true})
                QTest::addRow("%s, %d parts%s", qPrintable(target), parts,
                              deleteMode ? ", delete" : "")
                    << target << parts << deleteMode;
        }
    }
}

void TestJoinScript::partsCheckedBeforeAnythingChanges()
{
    QFETCH(QString, target);
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    const QStringList lines = text(target, parts, deleteMode);
    qsizetype firstChange = -1;
    for (qsizetype i = 0; i < lines.size() && firstChange < 0; ++i) {
        if (lines.at(i).contains(QStringLiteral("DEL ")) ||
            lines.at(i).startsWith(QStringLiteral("COPY")) ||
            lines.at(i).startsWith(QStringLiteral("REN")))
            firstChange = i;
    }
    QVERIFY(firstChange > 0);
    for (int k = 1; k <= qMax(parts, 1); ++k) {
        const qsizetype at =
            lines.indexOf(QStringLiteral(R"(IF NOT EXIST "a.bin.%1" GOTO JoinFailed)").arg(k));
        QVERIFY2(at > 0 && at < firstChange, qPrintable(QString::number(k)));
    }
    // Nor may a part above the last be there: it would belong to a later split.
    const qsizetype above =
        lines.indexOf(QStringLiteral(R"(IF EXIST "a.bin.%1" GOTO JoinFailed)").arg(parts + 1));
    QVERIFY(parts == 0 ? above < 0 : above > 0 && above < firstChange);
    // Every copy is followed by its check, and the failure branch changes nothing.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QStringLiteral("COPY")))
            QCOMPARE(lines.at(i + 1), QStringLiteral("IF ERRORLEVEL 1 GOTO JoinFailed"));
    }
    const qsizetype label = lines.indexOf(QStringLiteral(":JoinFailed"));
    QCOMPARE(lines.at(label - 1), QStringLiteral("GOTO :EOF"));
    for (qsizetype i = label; i < lines.size(); ++i)
        QVERIFY(!lines.at(i).contains(QStringLiteral("DEL")) && !lines.at(i).contains("REN"));
}

// Length of line 5 for a name of n characters and N parts, delete mode off.
static int joinLineLength(int n, int parts)
{
    int length = 8 + n + 2;
    for (int k = 2; k <= parts; ++k)
        length += 1 + n + 1 + int(QString::number(k).size()) + 2;
    return length;
}

void TestJoinScript::lineThatFitsStaysWhole()
{
    // Find a name length and part count whose line 5 is exactly at the limit.
    int n = 0, parts = 0;
    for (int p = 2; p < 2000 && !n; ++p) {
        for (int len = 1; len < 400; ++len) {
            if (joinLineLength(len, p) == 8191) {
                n = len;
                parts = p;
                break;
            }
        }
    }
    QVERIFY(n > 0);
    const QString atLimit(n, QLatin1Char('x'));
    QStringList lines = text(atLimit, parts, false);
    QStringList copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().size(), 8191);

    // One more part goes past it and the list is continued.
    lines = text(atLimit, parts + 1, false);
    copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
    QVERIFY(copies.size() > 1);
}

void TestJoinScript::longListContinues_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::newRow("2000 short") << QStringLiteral("a.bin") << 2000 << false;
    QTest::newRow("2000 short, delete") << QStringLiteral("a.bin") << 2000 << true;
    QTest::newRow("long name") << QString(240, QLatin1Char('d')) << 300 << true;
    QTest::newRow("long name in a folder")
        << QStringLiteral("/f/") + QString(240, QLatin1Char('d')) << 300 << false;
    QTest::newRow("most parts") << QStringLiteral("p%q") << MaxParts << false;
}

void TestJoinScript::longListContinues()
{
    QFETCH(QString, target);
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    const QStringList lines = text(target, parts, deleteMode);
    QVERIFY(!lines.isEmpty());
    QString escaped = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const QString quotedTarget = QLatin1Char('"') + escaped + QLatin1Char('"');
    QStringList members;
    int copyLines = 0;
    for (const QString& line : lines) {
        QVERIFY2(line.size() <= 4000, qPrintable(line.left(80)));
        if (!line.startsWith(QStringLiteral("COPY /B ")))
            continue;
        // The first line starts the target (from part 1 in delete mode); the continued lines
        // append to it. A line names the target as destination unless COPY's own default,
        // the first source, is the target already.
        const bool fromPartOne = deleteMode && copyLines == 0;
        const QString head =
            QStringLiteral("COPY /B ") +
            (fromPartOne ? QLatin1Char('"') + escaped + QStringLiteral(".1\"") : quotedTarget);
        const QString tail = fromPartOne ? QLatin1Char(' ') + quotedTarget : QString();
        ++copyLines;
        QVERIFY(line.startsWith(head + QLatin1Char('+')));
        QVERIFY(line.endsWith(tail));
        members << line.mid(head.size() + 1, line.size() - head.size() - 1 - tail.size())
                       .split(QLatin1Char('+'));
    }
    QVERIFY(copyLines > 1);
    QCOMPARE(members.size(), parts - 1);
    for (int k = 2; k <= parts; ++k)
        QCOMPARE(members.at(k - 2), QLatin1Char('"') + escaped + QLatin1Char('.') +
                                        QString::number(k) + QLatin1Char('"'));
}

void TestJoinScript::deleteModeGuardsEveryDelete()
{
    const QStringList lines = text(QStringLiteral("a.bin"), 2000, true);
    const qsizetype firstDelete = lines.indexOf(QStringLiteral(R"(IF EXIST "a.bin" DEL "a.bin")"));
    QVERIFY(firstDelete > 0);
    // Every part is checked before anything is deleted ...
    for (int k = 1; k <= 2000; ++k) {
        const qsizetype at =
            lines.indexOf(QStringLiteral(R"(IF NOT EXIST "a.bin.%1" GOTO JoinFailed)").arg(k));
        QVERIFY(at > 0 && at < firstDelete);
    }
    // ... every append is followed by its check, and the part deletes come after the last.
    qsizetype lastCopy = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QStringLiteral("COPY"))) {
            QCOMPARE(lines.at(i + 1), QStringLiteral("IF ERRORLEVEL 1 GOTO JoinFailed"));
            lastCopy = i;
        }
    }
    QVERIFY(lastCopy > firstDelete);
    QCOMPARE(lines.indexOf(QStringLiteral(R"(DEL "a.bin.1")")), lastCopy + 2);
    // The failure branch deletes nothing and is reached only by the jumps.
    const qsizetype label = lines.indexOf(QStringLiteral(":JoinFailed"));
    QCOMPARE(lines.at(label - 1), QStringLiteral("GOTO :EOF"));
    for (qsizetype i = label; i < lines.size(); ++i)
        QVERIFY(!lines.at(i).contains(QStringLiteral("DEL")) && !lines.at(i).contains("REN"));
}

void TestJoinScript::exclamationSwitchesOffDelayedExpansion()
{
    QStringList lines = text(QStringLiteral("wow!.bin"), 2, false);
    QCOMPARE(lines.at(0), QStringLiteral("@ECHO OFF"));
    QCOMPARE(lines.at(1), QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION"));
    QCOMPARE(lines.at(2), QStringLiteral("ECHO Joining Files..."));
    lines = text(QStringLiteral("wow.bin"), 2, false);
    QVERIFY(!lines.join('\n').contains(QStringLiteral("SETLOCAL")));
}

void TestJoinScript::acceptedNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("percent") << QStringLiteral("a%PATH%b.bin");
    QTest::newRow("ampersand") << QStringLiteral("x&echo OOPS&.bin");
    QTest::newRow("parentheses") << QStringLiteral("(x).bin");
    QTest::newRow("caret and bang") << QStringLiteral("a^b!c.bin");
    QTest::newRow("blanks") << QStringLiteral("  my  file .bin");
    QTest::newRow("umlauts") << QStringLiteral("ünï.bin");
    QTest::newRow("shared with code page 437") << QStringLiteral("éñüçÄÉß £½.bin");
    QTest::newRow("folder") << QStringLiteral("/tmp/dir with blank/a.bin");
    QTest::newRow("odd folder") << QStringLiteral("/x\"y/søster:€/a.bin");
}

void TestJoinScript::acceptedNames()
{
    QFETCH(QString, target);
    QVERIFY2(JoinScript::refusal(target).isEmpty(), qPrintable(JoinScript::refusal(target)));
    // The file name stands unchanged between quotes, but for doubled percent signs.
    QString escaped = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QVERIFY(
        text(target, 2, false).contains(QStringLiteral("IF EXIST \"%1\" DEL \"%1\"").arg(escaped)));
}

void TestJoinScript::refusedNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("quote") << QStringLiteral("a\"b.bin") << QStringLiteral("double quote");
    QTest::newRow("line feed") << QStringLiteral("a\nDEL x.bin") << QStringLiteral("control");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("control");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("control");
    QTest::newRow("delete char") << QStringLiteral("a\x7f") << QStringLiteral("control");
    QTest::newRow("star") << QStringLiteral("a*.bin") << QStringLiteral("* ?");
    QTest::newRow("question") << QStringLiteral("a?.bin") << QStringLiteral("* ?");
    QTest::newRow("less") << QStringLiteral("a<b") << QStringLiteral("* ?");
    QTest::newRow("greater") << QStringLiteral("a>b") << QStringLiteral("* ?");
    QTest::newRow("pipe") << QStringLiteral("a|b") << QStringLiteral("* ?");
    const QString pages = QStringLiteral("code pages 437 and 850");
    QTest::newRow("euro") << QStringLiteral("price€.txt") << pages;
    QTest::newRow("cjk") << QStringLiteral("日本.txt") << pages;
    QTest::newRow("o with stroke") << QStringLiteral("søster.txt") << pages;
    QTest::newRow("capital o with stroke") << QStringLiteral("/x/Øl.txt") << pages;
    QTest::newRow("a with acute, capital") << QStringLiteral("Ángel.txt") << pages;
    QTest::newRow("a with tilde") << QStringLiteral("São Paulo.txt") << pages;
    QTest::newRow("trailing dot") << QStringLiteral("/x/a.") << QStringLiteral("dot or blank");
    QTest::newRow("trailing blank") << QStringLiteral("a ") << QStringLiteral("dot or blank");
    QTest::newRow("empty") << QString() << QStringLiteral("empty");
    QTest::newRow("folder only") << QStringLiteral("/tmp/x/") << QStringLiteral("empty");
    const QString folderOrDrive = QStringLiteral("folder or a drive");
    QTest::newRow("colon inside") << QStringLiteral("ab:c.bin") << folderOrDrive;
    QTest::newRow("drive letter") << QStringLiteral("C:a.bin") << folderOrDrive;
    QTest::newRow("colon first") << QStringLiteral(":a.bin") << folderOrDrive;
    QTest::newRow("backslash") << QStringLiteral("/x/a\\b.bin") << folderOrDrive;
    QTest::newRow("too long") << QString(2100, QLatin1Char('n')) << QStringLiteral("too long");
    QTest::newRow("too long with percent")
        << QString(1000, QLatin1Char('%')) << QStringLiteral("too long");
}

void TestJoinScript::refusedNames()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const QString why = JoinScript::refusal(target);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QVERIFY(why.startsWith(QStringLiteral("No join script was written")));
    QVERIFY(JoinScript::lines(target, 3, false).isEmpty());
    QVERIFY(JoinScript::lines(target, 3, true).isEmpty());

    // Nothing is written; an old script of that name is left alone.
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const Status written = JoinScript::write(target, 3, true);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QDir::setCurrent(saved);
    QVERIFY(!written);
    QCOMPARE(written.error().kind, FailureKind::RefusedName);
    QCOMPARE(written.error().cause, why);
    QVERIFY(left.isEmpty());
}

void TestJoinScript::writtenInCodePage850()
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    const QString target = QStringLiteral("ünï.bin");
    QVERIFY(JoinScript::write(target, 2, false));
    QByteArray bytes;
    {
        const auto read = Files::readAll(dir.filePath(QStringLiteral("ünï.bin.bat")));
        QVERIFY(read);
        bytes = *read;
    }
    const QByteArray expected = "@ECHO OFF\r\n"
                                "ECHO Joining Files...\r\n"
                                "IF NOT EXIST \"\x81n\x8B.bin.1\" GOTO JoinFailed\r\n"
                                "IF NOT EXIST \"\x81n\x8B.bin.2\" GOTO JoinFailed\r\n"
                                "IF EXIST \"\x81n\x8B.bin.3\" GOTO JoinFailed\r\n"
                                "IF EXIST \"\x81n\x8B.bin\" DEL \"\x81n\x8B.bin\"\r\n"
                                "COPY \"\x81n\x8B.bin.1\" \"\x81n\x8B.bin\"\r\n"
                                "IF ERRORLEVEL 1 GOTO JoinFailed\r\n"
                                "COPY /B \"\x81n\x8B.bin\"+\"\x81n\x8B.bin.2\"\r\n"
                                "IF ERRORLEVEL 1 GOTO JoinFailed\r\n"
                                "ECHO Done!\r\n"
                                "GOTO :EOF\r\n"
                                ":JoinFailed\r\n"
                                "ECHO Joining failed. No part was deleted.\r\n";
    QCOMPARE(bytes, expected);
    // Written again it holds nothing of the longer earlier script.
    QVERIFY(JoinScript::write(target, 1, false));
    {
        const auto read = Files::readAll(dir.filePath(QStringLiteral("ünï.bin.bat")));
        QVERIFY(read);
        bytes = *read;
    }
    QVERIFY(!bytes.contains("COPY /B"));
}

void TestJoinScript::writeFailureIsReported()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(Files::writeTextLines(joinScriptName(target), {"old"}));
    Files::Faults::failAt(Files::Faults::Op::WriteText, joinScriptName(target));
    const Status written = JoinScript::write(target, 2, false);
    Files::Faults::reset();
    QVERIFY(!written);
    QCOMPARE(written.error().file, joinScriptName(target));
    QByteArray bytes;
    {
        const auto read = Files::readAll(joinScriptName(target));
        QVERIFY(read);
        bytes = *read;
    }
    QCOMPARE(bytes, QByteArray("old\r\n"));
    // A folder in the way is a failure as well.
    const QString blocked = dir.filePath(QStringLiteral("b.bin"));
    QVERIFY(QDir().mkdir(joinScriptName(blocked)));
    QVERIFY(!JoinScript::write(blocked, 2, false));
}

QTEST_APPLESS_MAIN(TestJoinScript)
#include "test_joinscript.moc"
