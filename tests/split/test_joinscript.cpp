/*
 * Checks the Windows batch script that joins the parts of a split file, by comparing its generated
 * text with expected lines; the script itself is not run here. Helpers in the unnamed namespace
 * build the expected text in blocks, in the order a script has them: start, target checks, part
 * checks, a temporary name, the copy, the replacement and the failure branch. Tests take the lines
 * from JoinScript::lines through text(), while the later ones write a script into a temporary
 * folder and read its bytes, or the split's record, back from it. Functions ending in _data supply
 * the rows for the test of the same name. Tests that change the current folder or arm a file fault
 * must undo it, because they share one process.
 */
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

using JoinScript::PartCheck;

namespace
{
// The checks of a split into parts of 1000 bytes whose last part holds 500.
QList<PartCheck> sized(int parts)
{
    // The last part holds 500 even when it is the only one: sized(1) gives 500, sized(3) gives
    // 1000, 1000, 500. sized(0) gives an empty list, which stands for a run that wrote no part.
    QList<PartCheck> out;
    for (int k = 1; k <= parts; ++k)
        out.append(PartCheck{k == parts ? 500 : 1000});
    return out;
}

// listed: the checksum file lists the parts.
QStringList text(const QString& target, const QList<PartCheck>& parts, bool deleteMode,
                 bool listed = false)
{
    // Each line comes as bytes in code page 850 and is decoded, so expected lines can be written
    // as ordinary strings. The code page has one byte for a character, so the length of a decoded
    // line is also its length in bytes, which the tests of the line limits rely on.
    QStringList out;
    for (const QByteArray& line : JoinScript::lines(target, parts, listed, deleteMode))
        out << Cp850::decode(line);
    return out;
}

// For tests to which only the number of parts matters. Sizes come from sized(), so expected size
// loops must use 1000 and, for the last part, 500.
QStringList text(const QString& target, int parts, bool deleteMode, bool listed = false)
{
    return text(target, sized(parts), deleteMode, listed);
}

// The lines every script starts with, whatever its name.
const QStringList start{QStringLiteral("@ECHO OFF"),
                        QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION"),
                        QStringLiteral("ECHO Joining Files..."),
                        QStringLiteral(R"(CD /D "%~dp0")"),
                        QStringLiteral(R"(SET "JOIN_PAUSE=")"),
                        QStringLiteral(R"(SET "JOIN_LINE=%CMDCMDLINE:"=*%")"),
                        QStringLiteral(R"(FOR /F "tokens=2 delims=*" %%B IN ("%JOIN_LINE:"=%") )"
                                       R"(DO IF /I "%%B"=="%~0" SET "JOIN_PAUSE=1")"),
                        QStringLiteral(R"(SET "JOIN_PART=")")};

// The lines after the last change for a target named name (as it stands in the script): the
// reports of a part that failed its check, and the end.
QStringList failureBranch(const QString& name = QStringLiteral("report.zip"))
{
    // EXIT /B 0 keeps a successful run from falling into the labels below it. JoinCut removes the
    // unfinished file and jumps past the part report, since no part is to blame. JoinSize works
    // out the cause and falls through to JoinDamaged, which falls through to JoinFailed. It asks
    // for a folder first, because a folder would also pass a plain EXIST. JOIN_PART holds the
    // part's ending with its dot, so with ".2" the report names report.zip.2.
    return {QStringLiteral("EXIT /B 0"),
            QStringLiteral(":JoinCut"),
            QStringLiteral(R"(IF EXIST "%JOIN_OUT%" DEL "%JOIN_OUT%")"),
            QStringLiteral("GOTO JoinFailed"),
            QStringLiteral(":JoinSize"),
            QStringLiteral(R"(IF EXIST "%1%JOIN_PART%\*" (SET "JOIN_WHY=is a folder") ELSE IF NOT )"
                           R"(EXIST "%1%JOIN_PART%" (SET "JOIN_WHY=is missing") ELSE SET )"
                           R"x("JOIN_WHY=is damaged (size)")x")
                .arg(name),
            QStringLiteral(":JoinDamaged"),
            QStringLiteral("ECHO %1%JOIN_PART% %JOIN_WHY%").arg(name),
            QStringLiteral(":JoinFailed"),
            QStringLiteral("ECHO Joining failed. No part was deleted."),
            QStringLiteral("IF DEFINED JOIN_PAUSE PAUSE"),
            QStringLiteral("EXIT /B 1")};
}

// The lines that check the target before anything changes: no folder, not read-only.
QStringList targetChecks(const QString& name = QStringLiteral("report.zip"),
                         const QString& shown = QStringLiteral("report.zip"))
{
    // name stands between quotes and shown is the form for ECHO, so they differ for names such as
    // x&y. The attribute text gets "-" before and "--" after it: a read-only file's "-ra------"
    // becomes "--ra--------", with r at offset 2. For a target that does not exist the text is
    // just "---", so offset 2 still holds a character and the comparison fails as it should. Both
    // values go into one arg() call, so a %2 inside a name is not taken for a place marker.
    return {QStringLiteral(R"(IF EXIST "%1\*" (ECHO %2 is a folder& GOTO JoinFailed))")
                .arg(name, shown),
            QStringLiteral(R"(FOR %%F IN ("%1") DO SET "JOIN_ATTR=-%%~aF--")").arg(name),
            QStringLiteral(R"(IF "%JOIN_ATTR:~2,1%"=="r" (ECHO %1 is read-only& GOTO JoinFailed))")
                .arg(shown)};
}

// The lines that pick the name the parts are joined under.
const QStringList pick{QStringLiteral(":JoinPick"),
                       QStringLiteral(R"(SET "JOIN_OUT=~join-%RANDOM%-%RANDOM%.tmp")"),
                       QStringLiteral(R"(IF EXIST "%JOIN_OUT%" GOTO JoinPick)")};

// The lines that give the joined file the target's name, and remove it when that fails.
QStringList replaceTarget(const QString& name = QStringLiteral("report.zip"))
{
    // Whether MOVE worked is judged by its source: if the temporary file is still there, the
    // target was not replaced, and JoinCut removes that file before the failure is reported.
    return {QStringLiteral(R"(MOVE /Y "%JOIN_OUT%" "%1" >NUL)").arg(name),
            QStringLiteral(R"(IF EXIST "%JOIN_OUT%" GOTO JoinCut)")};
}

QString folderLoop(const QString& list)
{
    // list holds quoted names with blanks between them. %%~F takes the quotes off so that \* can
    // be added inside new ones, and %%~xF is the ending, ".2" for "report.zip.2". IF NOT DEFINED
    // keeps the first part that fails, because later ones no longer overwrite JOIN_PART.
    return QStringLiteral(R"(FOR %%F IN (%1) DO IF NOT DEFINED JOIN_PART IF EXIST "%%~F\*" )"
                          R"(SET "JOIN_PART=%%~xF")")
        .arg(list);
}

QString sizeLoop(const QString& list, qint64 size)
{
    // For a missing file %%~zF is empty, which differs from any number, so this loop catches
    // missing parts too. The list and the size must go into one arg() call: with a list such as
    // "a%%1b.bin.1", a second call would put the size into the name's own %1.
    return QStringLiteral(R"(FOR %%F IN (%1) DO IF NOT DEFINED JOIN_PART IF NOT "%%~zF"=="%2" )"
                          R"(SET "JOIN_PART=%%~xF")")
        .arg(list, QString::number(size));
}

// The first line that deletes, copies or renames one of the split's files.
qsizetype firstChange(const QStringList& lines, const QString& name)
{
    // The result is an index, so callers test for more than 0: the first line of a script is @ECHO
    // OFF, and -1 means that no such line was found.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The opening quote and the name belong to the pattern, so DEL "%JOIN_OUT%" in the failure
        // branch does not count. The script's deletion of itself does, because its name starts
        // with the target's.
        if (lines.at(i).contains(QStringLiteral("DEL \"") + name) ||
            lines.at(i).startsWith(QStringLiteral("COPY")) ||
            lines.at(i).startsWith(QStringLiteral("MOVE")) ||
            lines.at(i).startsWith(QStringLiteral("REN")))
            return i;
    }
    return -1;
}

// The line of the size loop that checks part, or -1.
qsizetype sizeCheckOf(const QStringList& lines, const QString& part)
{
    // Many parts need several size loops, so the lines are searched for the one that names this
    // part.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // %%~zF tells a size loop from a folder loop over the same names. The quotes around part
        // matter: without them a.bin.1 would also be found in a line that holds only a.bin.10.
        if (lines.at(i).startsWith(QStringLiteral("FOR %%F IN (")) &&
            lines.at(i).contains(QStringLiteral("%%~zF")) &&
            lines.at(i).contains(QLatin1Char('"') + part + QLatin1Char('"')))
            return i;
    }
    return -1;
}

// Why no script is written for target, or nothing.
QString causeOf(const QString& target)
{
    // error() is read only when the check failed. The text serves as the message of a failed
    // QVERIFY2, so that it says why a name was turned down.
    const Status fits = JoinScript::nameCheck(target);
    return fits ? QString() : fits.error().words;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration. A slot with a matching _data
// slot runs once for each row that one adds, and QFETCH finds a column by its name and exact type.
// The class has no fields, so what can leak from one test to the next is process state: the
// current folder and an armed fault.
class TestJoinScript : public QObject
{
    Q_OBJECT
private slots:
    void partNames();
    void sizesOnly_data();
    void sizesOnly();
    void script_data();
    void script();
    void joinListFollowsNumbers();
    void percentIsDoubled();
    void folderIsLeftOut_data();
    void folderIsLeftOut();
    void partsCheckedBeforeAnythingChanges_data();
    void partsCheckedBeforeAnythingChanges();
    void sizesComparedAsText_data();
    void sizesComparedAsText();
    void hashChecks();
    void hashChecksOnlyWhereListed();
    void lineThatFitsStaysWhole_data();
    void lineThatFitsStaysWhole();
    void longListContinues_data();
    void longListContinues();
    void checkListsContinue();
    void deleteModeGuardsEveryDelete();
    void everyScriptStartsAlike();
    void acceptedNames_data();
    void acceptedNames();
    void namesShownSafely_data();
    void namesShownSafely();
    void refusedNames_data();
    void refusedNames();
    void refusalSentence();
    void writtenInCodePage850();
    void writeFailureIsReported();
    void recordReadBack_data();
    void recordReadBack();
    void noRecordWithoutSizes();
    void recordAcrossReadBlocks_data();
    void recordAcrossReadBlocks();
};

void TestJoinScript::partNames()
{
    // A part's number is added without leading zeros, and a folder in front of the name is kept.
    // Both matter to the script, which builds the same names for itself.
    const QString report = QStringLiteral("C:\\Transfer\\report.zip");
    QCOMPARE(partFileName(QStringLiteral("report.zip"), 3), QStringLiteral("report.zip.3"));
    QCOMPARE(partFileName(QStringLiteral("a"), 10), QStringLiteral("a.10"));
    // Also pins the value of MaxParts, which the tests of long lists use as their upper end.
    QCOMPARE(partFileName(report, MaxParts), report + QStringLiteral(".32766"));
    QCOMPARE(joinScriptName(QStringLiteral("my file.bin")), QStringLiteral("my file.bin.bat"));
    QCOMPARE(checksumFileName(QStringLiteral("/d/my file.bin")),
             QStringLiteral("/d/my file.bin.sha256"));
}

void TestJoinScript::sizesOnly_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<QList<qint64>>("sizes");
    // The parts are filled from the front and the rest goes into the last: 2500 = 1000 + 1000 +
    // 500.
    QTest::newRow("remainder") << qint64(2500) << qint64(1000) << QList<qint64>{1000, 1000, 500};
    // An exact multiple must not leave an empty fourth part behind.
    QTest::newRow("multiple") << qint64(3000) << qint64(1000) << QList<qint64>{1000, 1000, 1000};
    QTest::newRow("one part") << qint64(5) << qint64(10) << QList<qint64>{5};
    // No bytes means no parts at all, not one part of size 0.
    QTest::newRow("empty") << qint64(0) << qint64(10) << QList<qint64>{};
    const qint64 gib = qint64(1) << 30;
    // The length is 5368709121 and the part size 2147483648, so neither fits a signed 32-bit
    // number. Two full parts leave 1073741825 bytes for the third.
    QTest::newRow("above 2^32") << 5 * gib + 1 << 2 * gib
                                << QList<qint64>{2 * gib, 2 * gib, gib + 1};
}

void TestJoinScript::sizesOnly()
{
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QFETCH(QList<qint64>, sizes);
    const QList<PartCheck> checks = JoinScript::sizesOnly(length, partSize);
    QList<qint64> got;
    // Only the sizes are compared, so whatever else a PartCheck may hold does not affect this
    // test.
    for (const PartCheck& check : checks)
        got << check.size;
    QCOMPARE(got, sizes);
}

void TestJoinScript::script_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<QStringList>("expected");

    // The rows on report.zip share these lines, because the target is checked in the same way
    // whatever the number of parts and whether or not they are deleted afterwards.
    const QStringList target = targetChecks();
    const QString gotoSize = QStringLiteral("IF DEFINED JOIN_PART GOTO JoinSize");
    // A split leaves no part above its last one.
    auto noneAbove = [](int k) {
        // k is the number just above the last part, so noneAbove(4) looks for report.zip.4 and
        // speaks of 3 parts. The first arg() fills both places marked %1, the second fills %2. The
        // line sets JOIN_WHY itself and jumps to JoinDamaged, past JoinSize, which would replace
        // the cause with one of its own.
        return QStringLiteral(R"(IF EXIST "report.zip.%1" SET "JOIN_PART=.%1" & SET )"
                              R"("JOIN_WHY=is not one of the %2 parts of this split" & GOTO )"
                              R"(JoinDamaged)")
            .arg(k)
            .arg(k - 1);
    };
    // Without deletion a single part is still copied to the temporary name first, so a copy that
    // breaks off does not damage an existing target.
    const QString copy1 = QStringLiteral(R"(COPY /B "report.zip.1" "%JOIN_OUT%")");
    const QString cut = QStringLiteral("IF ERRORLEVEL 1 GOTO JoinCut");
    const QString move1 = QStringLiteral(R"(MOVE /Y "report.zip.1" "report.zip" >NUL)");
    // The jump goes to JoinFailed and not to JoinCut: on this path no temporary name was picked,
    // so there is no unfinished file to remove.
    const QString moveChecked = QStringLiteral(R"(IF EXIST "report.zip.1" GOTO JoinFailed)");
    // This has to be one line. The interpreter reads a batch file as it goes, so once the script
    // has deleted itself there is no next line to read, while the rest of the current line is
    // already parsed. The parentheses limit the IF to PAUSE; without them EXIT would also depend
    // on JOIN_PAUSE.
    const QString selfDelete = QStringLiteral(
        R"(DEL "report.zip.bat" & ECHO Done!& (IF DEFINED JOIN_PAUSE PAUSE) & EXIT /B 0)");
    const QStringList done{QStringLiteral("ECHO Done!"),
                           QStringLiteral("IF DEFINED JOIN_PAUSE PAUSE")};
    const QString one = QStringLiteral(R"("report.zip.1")");
    const QString three = QStringLiteral(R"("report.zip.1" "report.zip.2" "report.zip.3")");
    const QString twoOfThree = QStringLiteral(R"("report.zip.1" "report.zip.2")");
    const QString third = QStringLiteral(R"("report.zip.3")");

    // Every part is checked first: no folder at its name, the size it was split to. Then the
    // parts are joined under a name of the script's own, with a check after every copy, and
    // the result replaces the target only when whole.
    QTest::newRow("three parts")
        << QStringLiteral("report.zip") << 3 << false
        << start + target +
               QStringList{folderLoop(three), sizeLoop(twoOfThree, 1000), sizeLoop(third, 500),
                           gotoSize, noneAbove(4)} +
               pick +
               QStringList{
                   QStringLiteral(
                       R"(COPY /B "report.zip.1"+"report.zip.2"+"report.zip.3" "%JOIN_OUT%")"),
                   cut} +
               replaceTarget() + done + failureBranch();
    // The only part is also the last, so there is a single size loop with 500, and part 2 is the
    // one that must not be there.
    QTest::newRow("one part") << QStringLiteral("report.zip") << 1 << false
                              << start + target +
                                     QStringList{folderLoop(one), sizeLoop(one, 500), gotoSize,
                                                 noneAbove(2)} +
                                     pick + QStringList{copy1, cut} + replaceTarget() + done +
                                     failureBranch();
    // A part 1 that the run did not write is only looked for.
    const QString present = QStringLiteral(
        R"(FOR %%F IN ("report.zip.1") DO IF NOT DEFINED JOIN_PART IF NOT EXIST %%F SET "JOIN_PART=%%~xF")");
    QTest::newRow("no part") << QStringLiteral("report.zip") << 0 << false
                             << start + target + QStringList{folderLoop(one), present, gotoSize} +
                                    pick + QStringList{copy1, cut} + replaceTarget() + done +
                                    failureBranch();
    // Renamed over the target, and the rename checked: a script that goes on after a failed
    // rename would delete itself and leave the target as it was.
    QTest::newRow("one part, delete")
        << QStringLiteral("report.zip") << 1 << true
        << start + target +
               QStringList{folderLoop(one), sizeLoop(one, 500), gotoSize,  noneAbove(2),
                           move1,           moveChecked,        selfDelete} +
               failureBranch();
    // No size is known and no upper part is looked for, so the checks end with the jump to
    // JoinSize. Part 1 is renamed straight to the target, which is why the temporary name and the
    // copy are absent.
    QTest::newRow("no part, delete")
        << QStringLiteral("report.zip") << 0 << true
        << start + target +
               QStringList{folderLoop(one), present, gotoSize, move1, moveChecked, selfDelete} +
               failureBranch();
    // The parts go only once the joined file has the target's name.
    QTest::newRow("three parts, delete")
        << QStringLiteral("report.zip") << 3 << true
        << start + target +
               QStringList{folderLoop(three), sizeLoop(twoOfThree, 1000), sizeLoop(third, 500),
                           gotoSize, noneAbove(4)} +
               pick +
               QStringList{
                   QStringLiteral(
                       R"(COPY /B "report.zip.1"+"report.zip.2"+"report.zip.3" "%JOIN_OUT%")"),
                   cut} +
               replaceTarget() +
               QStringList{QStringLiteral(R"(DEL "report.zip.1")"),
                           QStringLiteral(R"(DEL "report.zip.2")"),
                           QStringLiteral(R"(DEL "report.zip.3")"), selfDelete} +
               failureBranch();
    // A name with a folder gets the same script as the bare name.
    QTest::newRow("folder, two parts")
        << QStringLiteral("/home/ann/Transfer/report.zip") << 2 << false
        << start + target +
               QStringList{folderLoop(twoOfThree), sizeLoop(one, 1000),
                           sizeLoop(QStringLiteral(R"("report.zip.2")"), 500), gotoSize,
                           noneAbove(3)} +
               pick +
               QStringList{QStringLiteral(R"(COPY /B "report.zip.1"+"report.zip.2" "%JOIN_OUT%")"),
                           cut} +
               replaceTarget() + done + failureBranch();
    // Blanks need no escaping, neither between quotes nor after ECHO, so the same text serves for
    // both arguments of targetChecks. The line for part 3 is spelled out because noneAbove holds
    // the name report.zip.
    const QString blanks = QStringLiteral("my file.bin");
    QTest::newRow("bare name with blanks")
        << blanks << 2 << false
        << start + targetChecks(blanks, blanks) +
               QStringList{folderLoop(QStringLiteral(R"("my file.bin.1" "my file.bin.2")")),
                           sizeLoop(QStringLiteral(R"("my file.bin.1")"), 1000),
                           sizeLoop(QStringLiteral(R"("my file.bin.2")"), 500), gotoSize,
                           QStringLiteral(R"(IF EXIST "my file.bin.3" SET "JOIN_PART=.3" & )"
                                          R"(SET "JOIN_WHY=is not one of the 2 parts of this )"
                                          R"(split" & GOTO JoinDamaged)")} +
               pick +
               QStringList{
                   QStringLiteral(R"(COPY /B "my file.bin.1"+"my file.bin.2" "%JOIN_OUT%")"), cut} +
               replaceTarget(blanks) + done + failureBranch(blanks);
}

void TestJoinScript::script()
{
    QFETCH(QString, target);
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    QFETCH(QStringList, expected);
    // The whole script is compared, so an added, missing or moved line fails the row as well. The
    // checksum file counts as not listing the parts here; hashChecks covers those lines.
    QCOMPARE(text(target, parts, deleteMode), expected);
}

void TestJoinScript::joinListFollowsNumbers()
{
    // Eleven parts are enough to tell the order of numbers from the order of text, which would
    // give 1, 10, 11, 2.
    for (const bool deleteMode : {false, true}) {
        const QStringList lines = text(QStringLiteral("f"), 11, deleteMode);
        // Eleven short names fit on one line, so exactly one COPY is expected. Longer lists go on
        // over several lines, which longListContinues covers.
        const QStringList copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
        QCOMPARE(copies.size(), 1);
        QString expected = QStringLiteral(R"(COPY /B "f.1")");
        // Part 1 already stands in front without a plus sign, so the loop starts with 2.
        for (int k = 2; k <= 11; ++k)
            expected += QStringLiteral(R"(+"f.%1")").arg(k);
        // Joined under a name of its own, so a failed copy leaves part 1 and the target.
        expected += QStringLiteral(R"( "%JOIN_OUT%")");
        QCOMPARE(copies.first(), expected);
        QVERIFY(copies.first().contains(QStringLiteral(R"("f.9"+"f.10"+"f.11")")));
        if (deleteMode) {
            // The pattern takes a whole line that holds nothing but DEL and a numbered part. That
            // leaves out the removal of the temporary file and the script's deletion of itself, so
            // the count is that of the parts.
            const QStringList dels =
                lines.filter(QRegularExpression(QStringLiteral("^DEL \"f\\.\\d+\"$")));
            QCOMPARE(dels.size(), 11);
            QCOMPARE(dels.first(), QStringLiteral(R"(DEL "f.1")"));
            QCOMPARE(dels.last(), QStringLiteral(R"(DEL "f.11")"));
        }
        // The checks follow the numbers too.
        QVERIFY(lines.contains(folderLoop(QStringLiteral(
            R"("f.1" "f.2" "f.3" "f.4" "f.5" "f.6" "f.7" "f.8" "f.9" "f.10" "f.11")"))));
    }
}

void TestJoinScript::percentIsDoubled()
{
    // The %1 in this name is a trap twice over: a batch file would replace it with the script's
    // first argument, and QString::arg would take it for a place marker. The checksum file is
    // listed here, so that its lines are covered too.
    const QStringList lines = text(QStringLiteral("a%1b.bin"), 2, true, true);
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.contains(QStringLiteral(R"(MOVE /Y "%JOIN_OUT%" "a%%1b.bin" >NUL)")));
    QVERIFY(
        lines.contains(QStringLiteral(R"(FOR %%F IN ("a%%1b.bin") DO SET "JOIN_ATTR=-%%~aF--")")));
    QVERIFY(lines.contains(QStringLiteral(R"(COPY /B "a%%1b.bin.1"+"a%%1b.bin.2" "%JOIN_OUT%")")));
    QVERIFY(lines.contains(QStringLiteral(R"(DEL "a%%1b.bin.1")")));
    QVERIFY(lines.contains(
        QStringLiteral(R"(IF EXIST "a%%1b.bin\*" (ECHO a%%1b.bin is a folder& GOTO JoinFailed))")));
    QVERIFY(lines.contains(QStringLiteral("ECHO a%%1b.bin%JOIN_PART% %JOIN_WHY%")));
    QVERIFY(lines.contains(sizeLoop(QStringLiteral(R"("a%%1b.bin.1")"), 1000)));
    // The two percent signs differ in purpose. The doubled one belongs to the name, while the
    // single %1 after the dot is the argument of the JoinHash routine, the part's number, and must
    // be expanded.
    QVERIFY(!lines.filter(QStringLiteral(R"(-hashfile "a%%1b.bin.%1" SHA256)")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral(R"(IF NOT EXIST "a%%1b.bin.sha256" )")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral(R"( IN ("a%%1b.bin.sha256") DO )")).isEmpty());
    QVERIFY(lines.contains(QStringLiteral(R"(IF "%JOIN_NONE%"=="2" ECHO a%%1b.bin.sha256 is )"
                                          R"(missing: the parts were checked by their sizes )"
                                          R"(only.)")));
    QVERIFY(!lines.filter(QStringLiteral(R"(DEL "a%%1b.bin.bat" & )")).isEmpty());
    // One part in delete mode takes the way without a copy, so its rename needs a look of its own.
    QVERIFY(text(QStringLiteral("a%1b.bin"), 1, true)
                .contains(QStringLiteral(R"(MOVE /Y "a%%1b.bin.1" "a%%1b.bin" >NUL)")));
    // The name never stands with a single % anywhere, where it would be expanded.
    for (const QString& line : lines)
        QVERIFY2(!line.contains(QStringLiteral("a%1b")), qPrintable(line));
}

void TestJoinScript::folderIsLeftOut_data()
{
    // Each row ends in a.bin, because the test compares its script with the one for that bare
    // name.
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
    // The check must also pass for a folder with characters that a file name would be refused for,
    // since just the part after the last slash goes into the script.
    QVERIFY2(JoinScript::nameCheck(target), qPrintable(causeOf(target)));
    // These counts take different ways through the script: 0 looks only for the presence of part
    // 1, 1 can be renamed in delete mode, and 4 needs a join.
    for (const int parts : {0, 1, 4}) {
        for (const bool deleteMode : {false, true}) {
            // The same lines as for the bare name: every script goes to its own folder.
            QCOMPARE(text(target, parts, deleteMode),
                     text(QStringLiteral("a.bin"), parts, deleteMode));
        }
    }
    QVERIFY(text(target, 1, true).contains(QStringLiteral(R"(MOVE /Y "a.bin.1" "a.bin" >NUL)")));
}

void TestJoinScript::partsCheckedBeforeAnythingChanges_data()
{
    // The rows combine 2 targets, 4 part counts and both values of the two switches, 32 in all.
    // Zero parts together with hashes is wanted: the script must then hold no checksum step
    // although the switch is on.
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<bool>("hashes");
    for (const QString& target : {QStringLiteral("a.bin"), QStringLiteral("/d/a.bin")}) {
        for (const int parts : {0, 1, 2, 40}) {
            for (const bool deleteMode : {false, true}) {
                for (const bool hashes : {false, true})
                    QTest::addRow("%s, %d parts%s%s", qPrintable(target), parts,
                                  deleteMode ? ", delete" : "", hashes ? ", hashes" : "")
                        << target << parts << deleteMode << hashes;
            }
        }
    }
}

void TestJoinScript::partsCheckedBeforeAnythingChanges()
{
    QFETCH(QString, target);
    QFETCH(int, parts);
    QFETCH(bool, deleteMode);
    QFETCH(bool, hashes);
    const QStringList lines = text(target, parts, deleteMode, hashes);
    // Copying to the temporary name already counts as a change, so the checks must come before
    // that and not just before the first deletion.
    const qsizetype change = firstChange(lines, QStringLiteral("a.bin"));
    QVERIFY(change > 0);
    // The target may not be a folder, which DEL would empty.
    const qsizetype targetCheck = lines.indexOf(
        QStringLiteral(R"(IF EXIST "a.bin\*" (ECHO a.bin is a folder& GOTO JoinFailed))"));
    QVERIFY(targetCheck > 0 && targetCheck < change);
    // Holds the highest index of a part's size or presence check, after which the checksum loop
    // has to come.
    qsizetype lastSize = -1;
    // With 0 parts the script still joins from part 1, so that part is checked all the same.
    for (int k = 1; k <= qMax(parts, 1); ++k) {
        const QString part = QStringLiteral("a.bin.%1").arg(k);
        // Escaping makes the dots of the name match only dots. indexOf with a regular expression
        // wants the whole line to match, hence the patterns that run from ^FOR to $.
        const QString escaped = QRegularExpression::escape(part);
        // Neither may a part: its name is in the folder loop ...
        const qsizetype folder = lines.indexOf(
            QRegularExpression(QStringLiteral("^FOR .*\"%1\".*%%~F\\\\\\*.*$").arg(escaped)));
        QVERIFY2(folder > 0 && folder < change, qPrintable(part));
        // ... and then in the loop that checks its size, or, not written, that it is there.
        const qsizetype size =
            parts == 0 ? lines.indexOf(QRegularExpression(
                             QStringLiteral("^FOR .*\"%1\".*NOT EXIST.*$").arg(escaped)))
                       : sizeCheckOf(lines, part);
        // The size or presence check must come after the folder check of the same part, and before
        // the first change.
        QVERIFY2(size > folder && size < change, qPrintable(part));
        lastSize = qMax(lastSize, size);
    }
    // And then every part's checksum, where the checksum file lists them.
    const qsizetype hashLoop = lines.indexOf(QRegularExpression(
        QStringLiteral("^FOR /L %%K IN \\(1,1,%1\\) DO .* CALL :JoinHash %%K$").arg(parts)));
    // The condition covers both halves of the &&. With checksums and parts the loop must stand
    // between the last size check and the first change; otherwise it must be absent, which is an
    // index of -1.
    QVERIFY(hashes && parts > 0 ? hashLoop > lastSize && hashLoop < change : hashLoop < 0);
    QCOMPARE(lines.filter(QStringLiteral("certutil")).isEmpty(), !hashes || parts == 0);
    // A part that fails is reported before anything changes.
    const qsizetype gotoSize = lines.indexOf(QStringLiteral("IF DEFINED JOIN_PART GOTO JoinSize"));
    // The loops only remember a bad part in JOIN_PART. This jump is what acts on it, so it has to
    // stand before the first change.
    QVERIFY(gotoSize > 0 && gotoSize < change);
    // Nor may a part above the last be there: it would belong to a later split.
    const qsizetype above =
        lines.indexOf(QStringLiteral(R"(IF EXIST "a.bin.%1" SET "JOIN_PART=.%1" & SET )"
                                     R"("JOIN_WHY=is not one of the %2 parts of this split" & )"
                                     R"(GOTO JoinDamaged)")
                          .arg(parts + 1)
                          .arg(parts));
    // (Without parts the same line checks the rename of part 1.)
    QVERIFY(parts == 0 ? above < 0 || above > change : above > 0 && above < change);
    // Every copy is followed by its check, and the failure branch changes nothing but the
    // joined file's removal.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Looking at i + 1 cannot run past the end, because the failure branch follows the copies.
        if (lines.at(i).startsWith(QStringLiteral("COPY")))
            QCOMPARE(lines.at(i + 1), QStringLiteral("IF ERRORLEVEL 1 GOTO JoinCut"));
    }
    // Four lines of the branch stand before this label: EXIT /B 0, :JoinCut, the removal of the
    // temporary file and the jump to JoinFailed. So label - 4 is where the branch begins.
    const qsizetype label = lines.indexOf(QStringLiteral(":JoinSize"));
    const QStringList branch = failureBranch(QStringLiteral("a.bin"));
    QCOMPARE(lines.mid(label - 4, branch.size()), branch);
    // What follows it is the checksum's routine, which deletes only its own answers.
    QCOMPARE(lines.size() > label - 4 + branch.size(), hashes && parts > 0);
    // The search starts at the label, behind the removal of the joined file. The routine's
    // deletion of its temporary answer is cut out of a copy of the line before DEL is looked for.
    // The search minds case, so the message that no part was deleted does not match.
    for (qsizetype i = label; i < lines.size(); ++i)
        QVERIFY(
            !QString(lines.at(i)).remove(QStringLiteral(R"(DEL "%JOIN_TEMP%")")).contains("DEL") &&
            !lines.at(i).contains("REN"));
}

void TestJoinScript::sizesComparedAsText_data()
{
    QTest::addColumn<qint64>("size");
    // The interpreter's numbers stop at 2^31 - 1; as text every size compares right.
    for (const qint64 size : {qint64(1), qint64(2147483647), qint64(2147483648), qint64(4294967296),
                              qint64(5368709121)})
        QTest::addRow("%lld", qlonglong(size)) << size;
}

void TestJoinScript::sizesComparedAsText()
{
    QFETCH(qint64, size);
    // The second part has a different size, so each size gets a loop of its own that can be looked
    // for separately.
    const QStringList lines =
        text(QStringLiteral("big.iso"), {PartCheck{size}, PartCheck{7}}, false);
    QVERIFY(lines.contains(sizeLoop(QStringLiteral(R"("big.iso.1")"), size)));
    QVERIFY(lines.contains(sizeLoop(QStringLiteral(R"("big.iso.2")"), 7)));
    // EQU compares two runs of digits as numbers, which would fail for the larger sizes. Its
    // absence leaves the quoted == comparison, which compares characters.
    QVERIFY(lines.filter(QStringLiteral(" EQU ")).isEmpty());
}

// The script calls JoinHash for each part until JOIN_PART or JOIN_NONE is set. The routine sets
// JOIN_PART before it compares and clears it only on a match, so a part without an entry in the
// checksum file counts as damaged. For part 3 JOIN_ABOVE is 2, so skip=2 leads to the third entry.
// Part 1 gets no skip at all, since FOR /F does not take skip=0. The jump to JoinHashRead ends the
// loop after the first line read.
void TestJoinScript::hashChecks()
{
    // The & in the name shows both forms at once: between quotes it stays as it is, after ECHO it
    // must be ^&.
    const QStringList lines = text(QStringLiteral("x&y.bin"), 2, false, true);
    const qsizetype from =
        lines.indexOf(QStringLiteral("ECHO Checking the parts' SHA-256 checksums..."));
    QVERIFY(from > 0);
    // The checksums come right after the look for a surplus part, so sizes and numbers are settled
    // before the slow work starts.
    QVERIFY(lines.at(from - 1).startsWith(QStringLiteral(R"(IF EXIST "x&y.bin.3" SET )")));
    // One loop for all parts, however many: the script stays small.
    const QStringList expected{
        QStringLiteral("ECHO Checking the parts' SHA-256 checksums..."),
        QStringLiteral(R"(SET "JOIN_NONE=")"),
        QStringLiteral(R"(SET "JOIN_TEMP=%TEMP%\join-%RANDOM%-%RANDOM%.txt")"),
        QStringLiteral(R"(IF NOT EXIST "x&y.bin.sha256" (SET "JOIN_NONE=2") ELSE IF EXIST )"
                       R"("x&y.bin.sha256\*" SET "JOIN_NONE=2")"),
        QStringLiteral(R"(FOR /L %%K IN (1,1,2) DO IF NOT DEFINED JOIN_NONE IF NOT DEFINED )"
                       R"(JOIN_PART CALL :JoinHash %%K)"),
        QStringLiteral(R"x(IF DEFINED JOIN_PART SET "JOIN_WHY=is damaged (checksum)" & GOTO )x"
                       R"(JoinDamaged)"),
        QStringLiteral(R"(IF "%JOIN_NONE%"=="1" ECHO certutil gave no SHA-256 checksum: the )"
                       R"(parts were checked by their sizes only.)"),
        QStringLiteral(R"(IF "%JOIN_NONE%"=="2" ECHO x^&y.bin.sha256 is missing: the parts )"
                       R"(were checked by their sizes only.)"),
        QStringLiteral(":JoinPick")};
    // JOIN_NONE tells why checksums cannot be compared: 1 when certutil gave none, 2 when the
    // checksum file is missing or is a folder. Either value ends the loop and prints a note, but
    // the join goes on with the sizes as its only check. A wrong checksum is different: it leaves
    // JOIN_PART set and jumps to JoinDamaged.
    QCOMPARE(lines.mid(from, expected.size()), expected);
    // The routine the loop calls comes last, after the script's own end.
    const QStringList routine{
        QStringLiteral("EXIT /B 1"),
        QStringLiteral(":JoinHash"),
        QStringLiteral(R"(SET "JOIN_HASH=#" & certutil -hashfile "x&y.bin.%1" SHA256 )"
                       R"(>"%JOIN_TEMP%" 2>NUL)"),
        QStringLiteral(R"(IF EXIST "%JOIN_TEMP%" FOR /F "usebackq skip=1 eol=C delims=" %%H )"
                       R"(IN ("%JOIN_TEMP%") DO SET "JOIN_HASH=#%%H")"),
        QStringLiteral(R"((IF EXIST "%JOIN_TEMP%" DEL "%JOIN_TEMP%") & SET )"
                       R"("JOIN_HASH=%JOIN_HASH:"=%" & CALL SET "JOIN_HASH=%%JOIN_HASH: =%%")"),
        QStringLiteral(R"(IF "%JOIN_HASH:~64,1%"=="" (SET "JOIN_NONE=1") ELSE IF NOT )"
                       R"("%JOIN_HASH:~65%"=="" SET "JOIN_NONE=1")"),
        QStringLiteral("IF DEFINED JOIN_NONE GOTO :EOF"),
        QStringLiteral(R"(SET "JOIN_PART=.%1" & SET "JOIN_WANT=" & SET "JOIN_SKIP=" & SET /A )"
                       R"("JOIN_ABOVE=%1-1")"),
        QStringLiteral(R"(IF NOT "%JOIN_ABOVE%"=="0" SET "JOIN_SKIP=skip=%JOIN_ABOVE%")"),
        QStringLiteral(R"(FOR /F "usebackq %JOIN_SKIP% tokens=1 delims= " %%W IN )"
                       R"(("x&y.bin.sha256") DO IF NOT DEFINED JOIN_WANT SET "JOIN_WANT=#%%W" & )"
                       R"(GOTO JoinHashRead)"),
        QStringLiteral(":JoinHashRead"),
        QStringLiteral("IF NOT DEFINED JOIN_WANT GOTO :EOF"),
        QStringLiteral(R"(SET "JOIN_WANT=%JOIN_WANT:"=%")"),
        QStringLiteral(R"(IF /I "%JOIN_HASH%"=="%JOIN_WANT%" SET "JOIN_PART=")"),
        QStringLiteral("GOTO :EOF")};
    // EXIT /B 1 in front shows that the script cannot run on into the routine. The # keeps
    // JOIN_HASH from being empty when no line was read, since cutting pieces from an undefined
    // variable does not work. With 64 hexadecimal digits after it the text has 65 characters:
    // offset 64 must hold one and offset 65 none, otherwise JOIN_NONE becomes 1. skip=1 passes
    // over certutil's heading, and eol=C drops its closing line, which starts with a capital C.
    QCOMPARE(lines.mid(lines.size() - routine.size()), routine);
    // Thousands of parts need no more lines for their checksums than two.
    const QStringList many = text(QStringLiteral("x.bin"), 20000, false, true);
    // The part's number reaches certutil as the routine's argument, so the line exists once,
    // however many parts there are.
    QCOMPARE(many.filter(QStringLiteral("certutil -hashfile")).size(), 1);
    QCOMPARE(many.filter(QStringLiteral("CALL :JoinHash")).size(), 1);
}

void TestJoinScript::hashChecksOnlyWhereListed()
{
    // Without the checksum file, or without parts, there is no trace of certutil.
    for (const auto& [parts, listed] : {std::pair{3, false}, std::pair{0, true}}) {
        // The pairs are a split with parts but no checksum file, and one with the file but no
        // parts. The second shows that an empty list of parts outweighs the listed argument.
        const QStringList lines = text(QStringLiteral("a.bin"), parts, true, listed);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.filter(QStringLiteral("JOIN_HASH")).isEmpty());
        QVERIFY(lines.filter(QStringLiteral("certutil")).isEmpty());
        QVERIFY(lines.filter(QStringLiteral("checksums...")).isEmpty());
    }
    // The counterpart of the loop above: with both parts and a checksum file the step is there,
    // and there once, in delete mode too.
    QCOMPARE(text(QStringLiteral("a.bin"), 3, true, true)
                 .filter(QStringLiteral("ECHO Checking the parts'"))
                 .size(),
             1);
}

// Length of the first join line for a name of n characters and N parts:
// COPY /B "NAME.1"+"NAME.2"+... "%JOIN_OUT%".
static int joinLineLength(int n, int parts)
{
    // COPY /B with its blank takes 8, the first name with .1 and two quotes n + 4, and the blank
    // with the quoted %JOIN_OUT% 13. For a one-letter name in two parts that is 26, and the loop
    // adds 6 for +"f.2", 32 in all.
    int length = 8 + n + 4 + 13;
    // Each further part adds a plus sign, the name, a dot, the digits of its number and two
    // quotes. The digits must be counted for each number, since they grow from one to five.
    for (int k = 2; k <= parts; ++k)
        length += 1 + n + 1 + int(QString::number(k).size()) + 2;
    return length;
}

void TestJoinScript::lineThatFitsStaysWhole_data()
{
    // What the name starts with: its length in the line is its bytes in code page 850, with %
    // doubled.
    QTest::addColumn<QString>("lead");
    // An empty lead leaves a name made of x alone, where characters, bytes and written length
    // agree.
    QTest::newRow("plain") << QString();
    QTest::newRow("percent") << QStringLiteral("%");
    // This letter takes two bytes in UTF-8 but one in code page 850. A limit measured in the wrong
    // encoding would break the line too early.
    QTest::newRow("non-ASCII") << QStringLiteral("ü");
}

void TestJoinScript::lineThatFitsStaysWhole()
{
    QFETCH(QString, lead);
    // Each % is written twice, so the name takes that many more characters in the line than it has
    // itself.
    const int doubled = int(lead.count(QLatin1Char('%')));
    // Find a name length and part count whose line 5 is exactly at the limit.
    int n = 0, parts = 0;
    // Ends as soon as a pair is found, because n is then no longer 0. Lengths stay below 250 so
    // that the name itself passes the check, which accepts 251 plain characters.
    for (int p = 2; p < 2000 && !n; ++p) {
        for (int len = int(lead.size()); len < 250; ++len) {
            // 8191 characters is the longest command line the interpreter takes. A written length
            // of 10 with 487 parts meets it: 8 + 10 + 4 + 13 = 35, and the other 486 names add
            // 8156. With a % in front the name itself is then 9 characters long.
            if (joinLineLength(len + doubled, p) == 8191) {
                n = len;
                parts = p;
                break;
            }
        }
    }
    // Without a pair that meets the limit exactly, the rest would test nothing about the border,
    // so the search must succeed.
    QVERIFY(n > 0);
    const QString atLimit = lead + QString(n - lead.size(), QLatin1Char('x'));
    QStringList lines = text(atLimit, parts, false);
    QStringList copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
    QCOMPARE(copies.size(), 1);
    // The length is compared as well as the count, so a mistake in joinLineLength shows here
    // instead of moving the border unnoticed.
    QCOMPARE(copies.first().size(), 8191);

    // One more part goes past it and the list is continued, in the shorter lines.
    lines = text(atLimit, parts + 1, false);
    copies = lines.filter(QRegularExpression(QStringLiteral("^COPY /B ")));
    // The limit has two steps: a list that fits in 8191 characters stays on one line, but once it
    // must be divided, its lines keep to 4000.
    QVERIFY(copies.size() > 1);
    for (const QString& copy : copies)
        QVERIFY2(copy.size() <= 4000, qPrintable(QString::number(copy.size())));
}

void TestJoinScript::longListContinues_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("deleteMode");
    // The rows reach the limit in different ways: many short names, fewer long ones, and the
    // largest number of parts with a % that takes up double space.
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
    // The script holds the bare name. Without a slash lastIndexOf gives -1, so mid(0) keeps the
    // whole target.
    QString escaped = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QStringList members;
    int copyLines = 0;
    for (const QString& line : lines) {
        // Applies to each line of the script, the check loops included, and not just to the
        // copies.
        QVERIFY2(line.size() <= 4000, qPrintable(line.left(80)));
        if (!line.startsWith(QStringLiteral("COPY /B ")))
            continue;
        // The first line joins from part 1 into the script's own name; the continued lines
        // append to that, COPY's own default destination, the first source.
        const bool fromPartOne = copyLines == 0;
        const QString joined = QStringLiteral(R"("%JOIN_OUT%")");
        const QString head =
            QStringLiteral("COPY /B ") +
            (fromPartOne ? QLatin1Char('"') + escaped + QStringLiteral(".1\"") : joined);
        const QString tail = fromPartOne ? QLatin1Char(' ') + joined : QString();
        ++copyLines;
        QVERIFY(line.startsWith(head + QLatin1Char('+')));
        QVERIFY(line.endsWith(tail));
        // Cuts out what lies between the head and the tail, less the plus sign after the head.
        // Splitting at + is sound here because the names in the rows hold none.
        members << line.mid(head.size() + 1, line.size() - head.size() - 1 - tail.size())
                       .split(QLatin1Char('+'));
    }
    QVERIFY(copyLines > 1);
    // Part 1 stands in the head of the first line and is not collected, so one fewer is expected.
    QCOMPARE(members.size(), parts - 1);
    // Member 0 is part 2, hence k - 2. Comparing one by one shows that no part is lost, doubled or
    // out of order where one line ends and the next begins.
    for (int k = 2; k <= parts; ++k)
        QCOMPARE(members.at(k - 2), QLatin1Char('"') + escaped + QLatin1Char('.') +
                                        QString::number(k) + QLatin1Char('"'));
}

void TestJoinScript::checkListsContinue()
{
    // The most parts, with a long name: the check loops go on over many lines, each within
    // the limit, and name every part once in each kind of loop, in order.
    const QString name(200, QLatin1Char('n'));
    // The last part has a size of its own, so the size loops must change their number at the very
    // end of a long list.
    QList<PartCheck> checks;
    for (int k = 1; k <= MaxParts; ++k)
        checks.append(PartCheck{k == MaxParts ? 1 : 1474560});
    const QStringList lines = text(name, checks, true);
    // The first capture is the list of names, the second the condition and what follows it, which
    // tells the kind of loop. The loop for the target's attribute has no IF NOT DEFINED and so
    // does not match.
    const QRegularExpression loop(QStringLiteral("^FOR %%F IN \\((.*)\\) DO IF NOT DEFINED "
                                                 "JOIN_PART (.*)$"));
    QStringList folderNames, sizeNames, sizesSeen;
    for (const QString& line : lines) {
        QVERIFY(line.size() <= 4000);
        const QRegularExpressionMatch m = loop.match(line);
        if (!m.hasMatch())
            continue;
        // Splitting at blanks works because this name consists of the letter n, without blanks of
        // its own.
        QStringList names = m.captured(1).split(QLatin1Char(' '));
        for (QString& n : names)
            n.remove(QLatin1Char('"'));
        // A size loop goes on with IF NOT and a folder loop with IF EXIST. A loop that only looks
        // for presence does not occur, since these parts have sizes.
        if (m.captured(2).startsWith(QStringLiteral("IF EXIST"))) {
            folderNames << names;
        } else {
            sizeNames << names;
            sizesSeen << m.captured(2);
        }
    }
    QStringList expected;
    for (int k = 1; k <= MaxParts; ++k)
        expected << name + QLatin1Char('.') + QString::number(k);
    // Equal lists mean the same names in the same order, so a part checked twice or left out fails
    // as well.
    QCOMPARE(folderNames, expected);
    QCOMPARE(sizeNames, expected);
    // The last loop must carry the size of the last part, and the first loop the common size, so
    // the two were not mixed up where the list is divided.
    QVERIFY(sizesSeen.last().contains(QStringLiteral(R"("%%~zF"=="1")")));
    QVERIFY(sizesSeen.first().contains(QStringLiteral(R"("%%~zF"=="1474560")")));
}

void TestJoinScript::deleteModeGuardsEveryDelete()
{
    const QStringList lines = text(QStringLiteral("a.bin"), 2000, true);
    // The closing quote keeps this to part 1 itself, and indexOf wants the whole line, so no other
    // deletion can match.
    const qsizetype firstDelete = lines.indexOf(QStringLiteral(R"(DEL "a.bin.1")"));
    QVERIFY(firstDelete > 0);
    // The first change must be the copy that starts with part 1. Were it a deletion, a part would
    // be gone before it was joined.
    const qsizetype firstCopy = firstChange(lines, QStringLiteral("a.bin"));
    QVERIFY(firstCopy > 0 && lines.at(firstCopy).startsWith(QStringLiteral("COPY /B \"a.bin.1\"")));
    // Every part is checked before anything is copied ...
    for (int k = 1; k <= 2000; ++k) {
        // The list takes several size loops here, and each of them must stand before the copying
        // starts.
        const qsizetype at = sizeCheckOf(lines, QStringLiteral("a.bin.%1").arg(k));
        QVERIFY(at > 0 && at < firstCopy);
    }
    // ... every append is followed by its check, and the part deletes come after the last.
    qsizetype lastCopy = -1;
    // Two thousand parts take several COPY lines. A failed append that is not checked would leave
    // a gap in the joined file, so each one needs the jump behind it.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QStringLiteral("COPY"))) {
            QCOMPARE(lines.at(i + 1), QStringLiteral("IF ERRORLEVEL 1 GOTO JoinCut"));
            lastCopy = i;
        }
    }
    // ... and the parts go only after the joined file replaced the target.
    QCOMPARE(lines.mid(lastCopy + 2, 2), replaceTarget(QStringLiteral("a.bin")));
    // Counted from the last COPY: its check, the MOVE and the look at the temporary file take
    // three lines, so the first deletion is the fourth.
    QCOMPARE(firstDelete, lastCopy + 4);
    // The script deletes itself last, on a line that ends it.
    QCOMPARE(lines.at(lines.indexOf(QStringLiteral(R"(DEL "a.bin.2000")")) + 1),
             QStringLiteral(
                 R"(DEL "a.bin.bat" & ECHO Done!& (IF DEFINED JOIN_PAUSE PAUSE) & EXIT /B 0)"));
    // The failure branch deletes nothing but the joined file and is reached only by the jumps.
    const qsizetype label = lines.indexOf(QStringLiteral(":JoinSize"));
    // mid() without a length runs to the end of the script, so this also shows that nothing
    // follows the failure branch when there are no checksums.
    QCOMPARE(lines.mid(label - 4), failureBranch(QStringLiteral("a.bin")));
    for (qsizetype i = label; i < lines.size(); ++i)
        QVERIFY(!lines.at(i).contains(QStringLiteral("DEL")) && !lines.at(i).contains("REN"));
}

void TestJoinScript::everyScriptStartsAlike()
{
    // Whatever the name: delayed expansion off (it would eat ! in the names and the folder),
    // the folder of the script, and the look at how it was started.
    for (const QString& target :
         {QStringLiteral("wow!.bin"), QStringLiteral("wow.bin"), QStringLiteral("/d/wow.bin")}) {
        for (const bool deleteMode : {false, true}) {
            const QStringList lines = text(target, 2, deleteMode);
            // The names differ in an exclamation mark and a folder, and neither may change the
            // opening lines.
            QCOMPARE(lines.mid(0, start.size()), start);
            // A second SETLOCAL could switch delayed expansion on again further down, where the
            // names are used.
            QCOMPARE(lines.filter(QStringLiteral("SETLOCAL")).size(), 1);
        }
    }
}

void TestJoinScript::acceptedNames_data()
{
    QTest::addColumn<QString>("target");
    // With its percent signs doubled the name means itself and not the variable PATH, so it need
    // not be refused.
    QTest::newRow("percent") << QStringLiteral("a%PATH%b.bin");
    QTest::newRow("ampersand") << QStringLiteral("x&echo OOPS&.bin");
    QTest::newRow("parentheses") << QStringLiteral("(x).bin");
    QTest::newRow("caret and bang") << QStringLiteral("a^b!c.bin");
    // Blanks in front and inside are kept between quotes. Just a blank at the end is refused, as
    // refusedNames shows.
    QTest::newRow("blanks") << QStringLiteral("  my  file .bin");
    QTest::newRow("umlauts") << QStringLiteral("ünï.bin");
    // These characters have the same byte in both code pages, so the script finds the file
    // whichever of the two the console uses.
    QTest::newRow("shared with code page 437") << QStringLiteral("éñüçÄÉß £½.bin");
    QTest::newRow("folder") << QStringLiteral("/tmp/dir with blank/a.bin");
    QTest::newRow("odd folder") << QStringLiteral("/x\"y/søster:€/a.bin");
    // Only the device names themselves are kept by Windows.
    QTest::newRow("longer than a device") << QStringLiteral("console.txt");
    QTest::newRow("device as extension") << QStringLiteral("report.con");
    QTest::newRow("port ten") << QStringLiteral("com10.txt");
    QTest::newRow("port without number") << QStringLiteral("lpt.txt");
    QTest::newRow("device inside") << QStringLiteral("nul1.bin");
    // With .bat added the script's own name has 255 characters, the longest a file name may be.
    // refusedNames takes up the next length, 252.
    QTest::newRow("longest name") << QString(251, QLatin1Char('n'));
}

void TestJoinScript::acceptedNames()
{
    QFETCH(QString, target);
    QVERIFY2(JoinScript::nameCheck(target), qPrintable(causeOf(target)));
    // The file name stands unchanged between quotes, but for doubled percent signs.
    QString escaped = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Two parts without deletion always lead to this MOVE, so one line is enough to see how the
    // name is written.
    QVERIFY(text(target, 2, false)
                .contains(QStringLiteral("MOVE /Y \"%JOIN_OUT%\" \"%1\" >NUL").arg(escaped)));
}

void TestJoinScript::namesShownSafely_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shown"); // as ECHO must be given the name
    QTest::newRow("plain") << QStringLiteral("a.bin") << QStringLiteral("a.bin");
    // Without the carets ECHO would print x, and the rest of the name would run as a command.
    QTest::newRow("ampersand") << QStringLiteral("x&echo OOPS&.bin")
                               << QStringLiteral("x^&echo OOPS^&.bin");
    // The messages stand inside a parenthesised block, where a bare closing parenthesis would end
    // the block early and cut off the GOTO.
    QTest::newRow("parentheses") << QStringLiteral("(x).bin") << QStringLiteral("^(x^).bin");
    QTest::newRow("caret") << QStringLiteral("a^b") << QStringLiteral("a^^b");
    // A caret does not protect a percent sign in a batch file; only doubling does.
    QTest::newRow("percent") << QStringLiteral("100%.bin") << QStringLiteral("100%%.bin");
    // Delayed expansion is off, and the rest means nothing to ECHO.
    QTest::newRow("the rest") << QStringLiteral(" a!b;c=d,e.bin")
                              << QStringLiteral(" a!b;c=d,e.bin");
}

void TestJoinScript::namesShownSafely()
{
    // The name is written into the messages, never expanded from a variable there.
    QFETCH(QString, target);
    QFETCH(QString, shown);
    const QStringList lines = text(target, 2, false);
    // Between quotes nothing but the percent sign needs care. The carets belong in the ECHO text
    // alone: inside quotes they would become part of the name.
    QString inQuotes = target;
    inQuotes.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QVERIFY(
        lines.contains(QStringLiteral("IF EXIST \"%1\\*\" (ECHO %2 is a folder& GOTO JoinFailed)")
                           .arg(inQuotes, shown)));
    // JOIN_PART and JOIN_WHY may be expanded here because the script sets them itself, to a part's
    // ending and to one of its own phrases.
    QVERIFY(lines.contains(QStringLiteral("ECHO %1%JOIN_PART% %JOIN_WHY%").arg(shown)));
    QVERIFY(lines.contains(
        QStringLiteral("IF \"%JOIN_ATTR:~2,1%\"==\"r\" (ECHO %1 is read-only& GOTO JoinFailed)")
            .arg(shown)));
}

void TestJoinScript::refusedNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    // The reasons are pieces of the message, so a row also shows that the name was refused for the
    // cause it is meant for. A quote would end the quoted name and leave the rest to the
    // interpreter.
    QTest::newRow("quote") << QStringLiteral("a\"b.bin") << QStringLiteral("double quote");
    // A line feed would end the line of the script, and what follows in the name would become a
    // command of its own.
    QTest::newRow("line feed") << QStringLiteral("a\nDEL x.bin") << QStringLiteral("control");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("control");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("control");
    QTest::newRow("delete char") << QStringLiteral("a\x7f") << QStringLiteral("control");
    QTest::newRow("star") << QStringLiteral("a*.bin") << QStringLiteral("* ?");
    QTest::newRow("question") << QStringLiteral("a?.bin") << QStringLiteral("* ?");
    QTest::newRow("less") << QStringLiteral("a<b") << QStringLiteral("* ?");
    QTest::newRow("greater") << QStringLiteral("a>b") << QStringLiteral("* ?");
    QTest::newRow("pipe") << QStringLiteral("a|b") << QStringLiteral("* ?");
    // The character that keeps the name from a script is named.
    const QString pages = QStringLiteral("code pages 437 and 850");
    // The message shows both the character and its code point, so a reader can find it even where
    // the character cannot be displayed.
    QTest::newRow("euro") << QStringLiteral("price€.txt") << QStringLiteral("\"€\" (U+20AC)");
    QTest::newRow("cjk") << QStringLiteral("日本.txt") << QStringLiteral("\"日\" (U+65E5)");
    QTest::newRow("o with stroke")
        << QStringLiteral("søster.txt") << QStringLiteral("\"ø\" (U+00F8)");
    QTest::newRow("capital o with stroke") << QStringLiteral("/x/Øl.txt") << pages;
    QTest::newRow("a with acute, capital")
        << QStringLiteral("Ángel.txt") << QStringLiteral("U+00C1");
    QTest::newRow("a with tilde") << QStringLiteral("São Paulo.txt") << pages;
    // A QString holds this character as two 16-bit halves. The message must name the whole code
    // point and not one half.
    QTest::newRow("beyond 16 bits")
        << QStringLiteral("smile\U0001F600.txt") << QStringLiteral("\"\U0001F600\" (U+1F600)");
    // Windows drops dots and blanks at the end of a name, so the script would work on a different
    // file from the one that was meant.
    QTest::newRow("trailing dot") << QStringLiteral("/x/a.") << QStringLiteral("dot or blank");
    QTest::newRow("trailing blank") << QStringLiteral("a ") << QStringLiteral("dot or blank");
    QTest::newRow("empty") << QString() << QStringLiteral("empty");
    // After the last slash nothing is left, so this counts as an empty name.
    QTest::newRow("folder only") << QStringLiteral("/tmp/x/") << QStringLiteral("empty");
    const QString folderOrDrive = QStringLiteral("folder or a drive");
    QTest::newRow("colon inside") << QStringLiteral("ab:c.bin") << folderOrDrive;
#ifndef Q_OS_WIN
    // On Windows these name a drive and a folder: the script's name is what follows them.
    QTest::newRow("drive letter") << QStringLiteral("C:a.bin") << folderOrDrive;
    QTest::newRow("backslash") << QStringLiteral("/x/a\\b.bin") << folderOrDrive;
#endif
    QTest::newRow("colon first") << QStringLiteral(":a.bin") << folderOrDrive;
    QTest::newRow("too long") << QString(2100, QLatin1Char('n')) << QStringLiteral("too long");
    QTest::newRow("too long with percent")
        << QString(1000, QLatin1Char('%')) << QStringLiteral("too long");
    // Windows opens a device for these, whatever follows the first dot.
    QTest::newRow("CON") << QStringLiteral("CON") << QStringLiteral("name CON for a device");
    // The message repeats the name as it was typed, here in small letters, since Windows knows its
    // devices in any case.
    QTest::newRow("nul") << QStringLiteral("/d/nul") << QStringLiteral("name nul for a device");
    QTest::newRow("aux.txt") << QStringLiteral("aux.txt") << QStringLiteral("name aux for");
    QTest::newRow("COM1") << QStringLiteral("COM1") << QStringLiteral("for a device");
    QTest::newRow("lpt1.log") << QStringLiteral("lpt1.log") << QStringLiteral("name lpt1 for");
    QTest::newRow("lpt9.tar.gz") << QStringLiteral("lpt9.tar.gz") << QStringLiteral("for a device");
    QTest::newRow("CONIN$") << QStringLiteral("CONIN$") << QStringLiteral("for a device");
    QTest::newRow("conout$.txt") << QStringLiteral("conout$.txt") << QStringLiteral("for a device");
    // Blanks before the dot do not count for Windows, so this still means the device.
    QTest::newRow("prn with blank") << QStringLiteral("prn .txt") << QStringLiteral("for a device");
    // Windows takes the superscript digits for port numbers too.
    QTest::newRow("com superscript two")
        << QStringLiteral("COM².bin") << QStringLiteral("for a device");
    // Its script would need a name longer than a file's.
    QTest::newRow("252 bytes") << QString(252, QLatin1Char('n'))
                               << QStringLiteral("join script would be too long");
#ifndef Q_OS_WIN
    // A name's limit is 255 bytes here, 255 UTF-16 characters on Windows.
    QTest::newRow("126 two-byte characters")
        << QString(126, QChar(0xE9)) << QStringLiteral("join script would be too long");
#endif
}

void TestJoinScript::refusedNames()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const Status fits = JoinScript::nameCheck(target);
    QVERIFY(!fits);
    // Points into fits, which lives to the end of the function, so the later comparison with the
    // words of the written failure can still use it.
    const Failure* refused = &fits.error();
    QCOMPARE(refused->kind, FailureKind::RefusedName);
    QCOMPARE(refused->file, target);
    QVERIFY2(refused->words.contains(reason), qPrintable(refused->words));
    QVERIFY(
        JoinScript::refusalText(*refused).startsWith(QStringLiteral("No join script was written")));
    // A refused name gives no lines at all instead of a shortened script, whether or not the
    // checksum file lists the parts.
    QVERIFY(JoinScript::lines(target, sized(3), false, false).isEmpty());
    QVERIFY(JoinScript::lines(target, sized(3), false, true).isEmpty());

    // Nothing is written; an old script of that name is left alone.
    QTemporaryDir dir;
    // Several rows are bare names, which write would put into the current folder. The test moves
    // into an empty one, so that a script written by mistake is found there and nowhere else.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const Status written = JoinScript::write(target, sized(3), false, true);
    // The listing is taken before the folder is changed back, and restoring comes before the
    // checks: a failed QVERIFY returns at once and would leave later tests in a folder that is
    // about to be removed. Hidden files are listed as well, since a left-over temporary file may
    // be one.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QDir::setCurrent(saved);
    QVERIFY(!written);
    QCOMPARE(written.error().kind, FailureKind::RefusedName);
    // write must refuse for the same cause as nameCheck, so a caller may ask beforehand and still
    // get the same words.
    QCOMPARE(written.error().words, refused->words);
    QVERIFY(left.isEmpty());
}

void TestJoinScript::refusalSentence()
{
    // One sentence for both front ends, from the failure's file and cause.
    const Status fits = JoinScript::nameCheck(QStringLiteral("/t/søster.txt"));
    QVERIFY(!fits);
    // The whole sentence is compared, with the target's path as it was given, since the wording is
    // what users see.
    QCOMPARE(JoinScript::refusalText(fits.error()),
             QStringLiteral("No join script was written for /t/søster.txt: its name holds \"ø\" "
                            "(U+00F8), a character that the command interpreter reads "
                            "differently in code pages 437 and 850, or has in neither. The parts "
                            "are complete and can be joined with this program."));
    // Here the path has no folder and the cause lists the characters a batch file cannot hold, so
    // the frame of the sentence is seen with a second cause.
    QCOMPARE(JoinScript::refusalText(JoinScript::nameCheck(QStringLiteral("a*b")).error()),
             QStringLiteral("No join script was written for a*b: its name holds one of the "
                            "characters * ? < > |, which a batch file cannot hold safely. The "
                            "parts are complete and can be joined with this program."));
}

void TestJoinScript::writtenInCodePage850()
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // A failed check returns early, and the guard restores the folder even then. It is declared
    // after dir, so it runs before the temporary folder is removed, while that one may still be
    // the current folder.
    auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    const QString target = QStringLiteral("ünï.bin");
    QVERIFY(JoinScript::write(target, sized(2), false, false));
    QByteArray bytes;
    {
        const auto read = Files::readAll(dir.filePath(QStringLiteral("ünï.bin.bat")));
        QVERIFY(read);
        bytes = *read;
    }
    QByteArray expected;
    // These lines are plain ASCII, for which Latin-1 and code page 850 have the same bytes.
    for (const QString& line : start)
        expected += line.toLatin1() + "\r\n";
    // In code page 850 \x81 is ü and \x8B is ï. The bytes are written out instead of encoded, so a
    // mistake in Cp850::encode cannot cancel itself out. The n after \x81 is no hexadecimal digit
    // and so ends the escape.
    expected +=
        "IF EXIST \"\x81n\x8B.bin\\*\" (ECHO \x81n\x8B.bin is a folder& GOTO JoinFailed)\r\n"
        "FOR %%F IN (\"\x81n\x8B.bin\") DO SET \"JOIN_ATTR=-%%~aF--\"\r\n"
        "IF \"%JOIN_ATTR:~2,1%\"==\"r\" (ECHO \x81n\x8B.bin is read-only& GOTO JoinFailed)\r\n"
        "FOR %%F IN (\"\x81n\x8B.bin.1\" \"\x81n\x8B.bin.2\") DO IF NOT DEFINED "
        "JOIN_PART IF EXIST \"%%~F\\*\" SET \"JOIN_PART=%%~xF\"\r\n"
        "FOR %%F IN (\"\x81n\x8B.bin.1\") DO IF NOT DEFINED JOIN_PART IF NOT "
        "\"%%~zF\"==\"1000\" SET \"JOIN_PART=%%~xF\"\r\n"
        "FOR %%F IN (\"\x81n\x8B.bin.2\") DO IF NOT DEFINED JOIN_PART IF NOT "
        "\"%%~zF\"==\"500\" SET \"JOIN_PART=%%~xF\"\r\n"
        "IF DEFINED JOIN_PART GOTO JoinSize\r\n"
        "IF EXIST \"\x81n\x8B.bin.3\" SET \"JOIN_PART=.3\" & SET "
        "\"JOIN_WHY=is not one of the 2 parts of this split\" & GOTO JoinDamaged\r\n"
        ":JoinPick\r\n"
        "SET \"JOIN_OUT=~join-%RANDOM%-%RANDOM%.tmp\"\r\n"
        "IF EXIST \"%JOIN_OUT%\" GOTO JoinPick\r\n"
        "COPY /B \"\x81n\x8B.bin.1\"+\"\x81n\x8B.bin.2\" \"%JOIN_OUT%\"\r\n"
        "IF ERRORLEVEL 1 GOTO JoinCut\r\n"
        "MOVE /Y \"%JOIN_OUT%\" \"\x81n\x8B.bin\" >NUL\r\n"
        "IF EXIST \"%JOIN_OUT%\" GOTO JoinCut\r\n"
        "ECHO Done!\r\n"
        "IF DEFINED JOIN_PAUSE PAUSE\r\n";
    // This branch holds the name as well, so it goes through the code page and not through
    // Latin-1.
    for (const QString& line : failureBranch(QStringLiteral("ünï.bin")))
        expected += Cp850::encode(line) + "\r\n";
    QCOMPARE(bytes, expected);
    // Written again it holds nothing of the longer earlier script.
    QVERIFY(JoinScript::write(target, sized(1), false, false));
    {
        const auto read = Files::readAll(dir.filePath(QStringLiteral("ünï.bin.bat")));
        QVERIFY(read);
        bytes = *read;
    }
    // A single part is copied without a plus sign, so this text could only be a remainder of the
    // script for two parts.
    QVERIFY(!bytes.contains("\"\x81n\x8B.bin.1\"+"));
}

void TestJoinScript::writeFailureIsReported()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    // Puts an earlier script in place, to see what a failed write does to it.
    QVERIFY(Files::writeTextLines(joinScriptName(target), {"old"}));
    Files::Faults::failAt(Files::Faults::Op::WriteText, joinScriptName(target));
    const Status written = JoinScript::write(target, sized(2), false, false);
    // The fault is taken back before the first check that could return, otherwise it would still
    // be armed in the tests that follow.
    Files::Faults::reset();
    QVERIFY(!written);
    // The failure names the script that could not be written and not the target of the join.
    QCOMPARE(written.error().file, joinScriptName(target));
    QByteArray bytes;
    {
        const auto read = Files::readAll(joinScriptName(target));
        QVERIFY(read);
        bytes = *read;
    }
    // The earlier script must be whole: neither emptied nor partly overwritten. Its line was
    // written with the line end of a batch file.
    QCOMPARE(bytes, QByteArray("old\r\n"));
    // A folder in the way is a failure as well.
    const QString blocked = dir.filePath(QStringLiteral("b.bin"));
    // A folder cannot be replaced by a file of the same name, so this failure comes from the file
    // system and needs no armed fault.
    QVERIFY(QDir().mkdir(joinScriptName(blocked)));
    QVERIFY(!JoinScript::write(blocked, sized(2), false, false));
}

void TestJoinScript::recordReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<bool>("deleteMode");
    QTest::addColumn<int>("parts");
    // The length is smaller than the part size, so the size that comes back is that of the only
    // part, 500, and not the 1000 that was asked for.
    QTest::newRow("one part") << "a.bin" << qint64(500) << qint64(1000) << false << 1;
    QTest::newRow("an even split") << "a.bin" << qint64(3000) << qint64(1000) << false << 3;
    QTest::newRow("a short last part") << "a.bin" << qint64(2001) << qint64(1000) << true << 3;
    // The length is five times 2^32, so a size kept in 32 bits would come back as 0.
    QTest::newRow("sizes past 32 bits")
        << "a.bin" << qint64(5) * 4294967296 << qint64(4294967296) << false << 5;
    // Check lists continued over many lines, with a name of digits that look like sizes.
    QTest::newRow("continued lists")
        << QString(200, QLatin1Char('7')) << qint64(3000) * 7 + 1 << qint64(7) << false << 3001;
}

// The split's own record of its parts, as the join reads it back from the script.
void TestJoinScript::recordReadBack()
{
    QFETCH(QString, name);
    QFETCH(qint64, length);
    QFETCH(qint64, partSize);
    QFETCH(bool, deleteMode);
    QFETCH(int, parts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = QDir(dir.path()).filePath(name);
    // With no script on disk there is no record, which also shows that the one read below comes
    // from this test's write.
    QVERIFY(!JoinScript::recorded(target));
    const QList<JoinScript::PartCheck> checks = JoinScript::sizesOnly(length, partSize);
    QCOMPARE(checks.size(), parts);
    QVERIFY(JoinScript::write(target, checks, false, deleteMode));
    const std::optional<JoinScript::Record> record = JoinScript::recorded(target);
    QVERIFY(record);
    QCOMPARE(record->parts, parts);
    // The size read back is the first part's, which is the whole length when the file is shorter
    // than one part.
    QCOMPARE(record->partSize, qMin(partSize, length));
}

void TestJoinScript::noRecordWithoutSizes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = QDir(dir.path()).filePath(QStringLiteral("a.bin"));
    // Parts checked by their presence only tell no size.
    QVERIFY(JoinScript::write(target, {JoinScript::PartCheck{}, JoinScript::PartCheck{}}, false,
                              false));
    QVERIFY(!JoinScript::recorded(target));
    // Nor does a script that is not this program's, or one edited past its checks.
    QVERIFY(JoinScript::write(target, JoinScript::sizesOnly(3000, 1000), false, false));
    // The same QFile serves for reading and for both rewrites, so it must be closed before each
    // new opening.
    QFile script(joinScriptName(target));
    QVERIFY(script.open(QIODevice::ReadOnly));
    // Within this function the name hides the helper text(), which is not needed here.
    QByteArray text = script.readAll();
    script.close();
    // Makes sure that the size is still there to be read, so the refusal below can come only from
    // the lost part count.
    QVERIFY(text.contains("\"%%~zF\"==\"1000\""));
    // Takes the number out of the sentence and leaves the rest, so the record has a size but no
    // count and must be turned down.
    text.replace("is not one of the 3 parts", "is not one of the parts");
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(text);
    script.close();
    QVERIFY(!JoinScript::recorded(target));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A script of foreign make joins parts too, but holds neither a size check nor a part count to
    // read.
    script.write("@ECHO OFF\r\nCOPY /B a.bin.1+a.bin.2 a.bin\r\n");
    script.close();
    QVERIFY(!JoinScript::recorded(target));
}

void TestJoinScript::recordAcrossReadBlocks_data()
{
    // Where the first size check and the part count begin; the script is read a MiB at a time.
    QTest::addColumn<qint64>("sizeAt");
    QTest::addColumn<qint64>("countAt");
    const qint64 mib = 1 << 20;
    QTest::newRow("both in the first block") << qint64(100) << qint64(5000);
    // The first block ends after "JOIN_WHY=is not one ", which is 20 characters, so the number 77
    // comes with the second block. A search that treats each block alone would miss the sentence.
    QTest::newRow("the count across the first end") << qint64(100) << mib - 20;
    // The first ten characters, up to the two percent signs, lie in the first block and the size
    // itself in the second.
    QTest::newRow("the size across the first end") << mib - 10 << mib + 500;
    // The size is found at once, but the count begins 7 bytes into the fourth block, so the
    // reading must go on and keep the size in the meantime.
    QTest::newRow("the count blocks later") << qint64(100) << 3 * mib + 7;
}

void TestJoinScript::recordAcrossReadBlocks()
{
    QFETCH(qint64, sizeAt);
    QFETCH(qint64, countAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = QDir(dir.path()).filePath(QStringLiteral("a.bin"));
    const QByteArray sizeCheck = R"(IF NOT "%%~zF"=="1000" )";
    const QByteArray countCheck = R"(JOIN_WHY=is not one of the 77 parts of this split")";
    // The dots cannot be mistaken for a check, and a hundred of them follow the count, so it is
    // not the end of the file that completes it.
    QByteArray text(countAt + countCheck.size() + 100, '.');
    // As many bytes are replaced as are put in, so the text keeps its length and countAt still
    // holds for the next replacement.
    text.replace(sizeAt, sizeCheck.size(), sizeCheck);
    text.replace(countAt, countCheck.size(), countCheck);
    QFile script(joinScriptName(target));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // A short write would cut off the checks near the end, and the failure would then look like
    // one of reading.
    QCOMPARE(script.write(text), text.size());
    script.close();
    const std::optional<JoinScript::Record> record = JoinScript::recorded(target);
    QVERIFY(record);
    // The file holds just one size check, so 77 can come only from the sentence and not from
    // counting loops.
    QCOMPARE(record->parts, 77);
    QCOMPARE(record->partSize, qint64(1000));
}

QTEST_APPLESS_MAIN(TestJoinScript)
#include "test_joinscript.moc"
