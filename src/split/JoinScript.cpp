#include "split/JoinScript.h"

#include "platform/Cp850.h"
#include "platform/FileCalls.h"
#include "split/PartNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>

namespace JoinScript
{

namespace
{
// The command interpreter cuts a line at this many characters.
constexpr int LineLimit = 8191;
// A join list too long for one line goes on in lines of at most this many characters, and
// so does a list of parts to check.
constexpr int ContinuedLineLimit = 4000;

const QLatin1String failedLabel("JoinFailed");
// Reached with JOIN_PART holding the extension (".3") of the part that failed a size check:
// it tells which check that was.
const QLatin1String sizeLabel("JoinSize");
// Reached with JOIN_PART and JOIN_WHY set: says which part failed and why. Only the part's
// number goes through a variable: Wine's interpreter expands % and ! in a value once more.
const QLatin1String damagedLabel("JoinDamaged");
// Picks the name the parts are joined under.
const QLatin1String pickLabel("JoinPick");
// Checks one part's SHA-256: called with its number.
const QLatin1String hashLabel("JoinHash");
// Within it: the part's line of the checksum file is read.
const QLatin1String hashReadLabel("JoinHashRead");
// Reached when a copy or the replace failed: deletes what was joined so far.
const QLatin1String cutLabel("JoinCut");

// A name as it stands between double quotes: the interpreter expands % even there.
QString quoted(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A name as ECHO shows it, outside quotes and inside a block alike.
QString shown(const QString& name)
{
    QString escaped;
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            escaped += QLatin1String("%%");
        else if (c == QLatin1Char('^') || c == QLatin1Char('&') || c == QLatin1Char('(') ||
                 c == QLatin1Char(')'))
            escaped += QLatin1Char('^') + c;
        else
            escaped += c;
    }
    return escaped;
}

// The script's lines in code page 850, which has one byte for every character it holds: a
// line's length in bytes is the length the interpreter's limits count.
struct Script {
    QList<QByteArray> lines;
    Script& operator<<(const QString& line)
    {
        lines.append(Cp850::encode(line));
        return *this;
    }
    Script& operator<<(const QStringList& more)
    {
        for (const QString& line : more)
            *this << line;
        return *this;
    }
    // A line already in code page 850.
    Script& operator<<(QByteArray line)
    {
        lines.append(std::move(line));
        return *this;
    }
};

int digitCount(int k)
{
    int digits = 1;
    for (; k >= 10; k /= 10)
        ++digits;
    return digits;
}

// The quoted names of a target's parts, as quoted() gives them, in code page 850: thousands of
// them go into the script, so each is its name's bytes up to the dot, once encoded, and the
// part's number.
class QuotedParts
{
public:
    explicit QuotedParts(const QString& name)
        : m_stem(Cp850::encode(quoted(name + QLatin1Char('.')).chopped(1)))
    {
    }
    qsizetype size(int k) const { return m_stem.size() + digitCount(k) + 1; }
    // Appends part k's name, after the separator unless that is 0, in one step: appended piece
    // by piece, tens of thousands of names cost more in the calls than in their bytes.
    void appendTo(QByteArray& line, int k, char separator = 0) const
    {
        const qsizetype at = line.size();
        line.resize(at + (separator ? 1 : 0) + size(k));
        char* to = line.data() + at;
        if (separator)
            *to++ = separator;
        to = std::copy(m_stem.cbegin(), m_stem.cend(), to);
        to = std::to_chars(to, line.data() + line.size(), k).ptr;
        *to = '"';
    }
    QByteArray of(int k) const
    {
        QByteArray name;
        appendTo(name, k);
        return name;
    }

private:
    QByteArray m_stem; // "NAME. with % doubled
};

// The commands that join first and the parts from .. parts into into (both quoted): one line
// when it fits, else several lines, each after the first appending to into. Without a
// destination COPY writes into its first source, which is into on the continued lines.
QList<QByteArray> copyLines(const QByteArray& into, const QByteArray& first,
                            const QuotedParts& names, int from, int parts)
{
    QByteArray head = "COPY /B " + first;
    QByteArray tail = ' ' + into;
    // Whether the one line fits follows from the lengths, so that it is made only once. Within
    // that limit the loop below never breaks the line.
    qsizetype whole = head.size() + tail.size();
    for (int k = from; k <= parts; ++k)
        whole += 1 + names.size(k);
    const qsizetype limit = whole <= LineLimit ? LineLimit : ContinuedLineLimit;

    QList<QByteArray> out;
    QByteArray line;
    for (int k = from; k <= parts; ++k) {
        if (line.size() > head.size() && line.size() + 1 + names.size(k) + tail.size() > limit) {
            line += tail;
            out.append(std::move(line));
            line = QByteArray();
            head = "COPY /B " + into;
            tail.clear();
        }
        if (line.isEmpty()) {
            line.reserve(limit);
            line += head;
        }
        names.appendTo(line, k, '+');
    }
    if (line.isEmpty())
        line = head;
    line += tail;
    out.append(std::move(line));
    return out;
}

// FOR loops over the quoted names of parts from .. to, as many names to a line as fit: each
// runs body for the names that no earlier check has found wanting.
void checkLoops(QList<QByteArray>& out, const QuotedParts& names, int from, int to,
                const QString& body)
{
    const QByteArray head = "FOR %%F IN (";
    const QByteArray tail = ") DO IF NOT DEFINED JOIN_PART " + Cp850::encode(body);
    QByteArray line;
    for (int k = from; k <= to; ++k) {
        if (line.size() > head.size() &&
            line.size() + 1 + names.size(k) + tail.size() > ContinuedLineLimit) {
            line += tail;
            out.append(std::move(line));
            line = QByteArray();
        }
        const bool first = line.isEmpty();
        if (first) {
            line.reserve(ContinuedLineLimit);
            line += head;
        }
        names.appendTo(line, k, first ? 0 : ' ');
    }
    if (!line.isEmpty()) {
        line += tail;
        out.append(std::move(line));
    }
}

// The checks of every part, before anything changes: no folder in its place, then its size
// (compared as text: the interpreter's numbers stop at 2147483647), or only its presence where
// the size is unknown. The first part that fails is kept in JOIN_PART.
void partChecks(QList<QByteArray>& out, const QuotedParts& names, const QList<PartCheck>& parts)
{
    const int count = int(parts.size());
    checkLoops(out, names, 1, count,
               QStringLiteral("IF EXIST \"%%~F\\*\" SET \"JOIN_PART=%%~xF\""));
    int k = 0;
    while (k < count) {
        // A run of parts of the same size shares its loops: all but the last part of a split.
        const qint64 size = parts.at(k).size;
        const int from = k;
        while (k < count && parts.at(k).size == size)
            ++k;
        if (size >= 0)
            checkLoops(
                out, names, from + 1, k,
                QStringLiteral("IF NOT \"%%~zF\"==\"%1\" SET \"JOIN_PART=%%~xF\"").arg(size));
        else
            checkLoops(out, names, from + 1, k,
                       QStringLiteral("IF NOT EXIST %%F SET \"JOIN_PART=%%~xF\""));
    }
}

// The SHA-256 checks, where certutil answers "certutil -hashfile NAME SHA256", against the
// checksum file: one loop calls hashLabel for every part, so that the script stays small
// however many parts there are. Line k of the checksum file lists part k. Once certutil gives
// no answer the loop runs through the remaining numbers without a call, and the script says so
// once.
QStringList hashChecks(const QString& name, int parts)
{
    const QString list = quoted(checksumFileName(name));
    return {QStringLiteral("ECHO Checking the parts' SHA-256 checksums..."),
            QStringLiteral("SET \"JOIN_NONE=\""),
            QStringLiteral("SET \"JOIN_TEMP=%TEMP%\\join-%RANDOM%-%RANDOM%.txt\""),
            QStringLiteral("IF NOT EXIST %1 (SET \"JOIN_NONE=2\") ELSE IF EXIST \"%2\\*\" SET "
                           "\"JOIN_NONE=2\"")
                .arg(list, list.mid(1, list.size() - 2)),
            QStringLiteral("FOR /L %%K IN (1,1,%1) DO IF NOT DEFINED JOIN_NONE IF NOT DEFINED "
                           "JOIN_PART CALL :%2 %%K")
                .arg(QString::number(parts), hashLabel),
            QStringLiteral("IF DEFINED JOIN_PART SET \"JOIN_WHY=is damaged (checksum)\" & GOTO %1")
                .arg(damagedLabel),
            QStringLiteral("IF \"%JOIN_NONE%\"==\"1\" ECHO certutil gave no SHA-256 checksum: the "
                           "parts were checked by their sizes only."),
            QStringLiteral("IF \"%JOIN_NONE%\"==\"2\" ECHO %1 is missing: the parts were checked "
                           "by their sizes only.")
                .arg(shown(checksumFileName(name)))};
}

// What hashChecks calls with a part's number. certutil's first line is translated and never
// read; the hash is on the second, on Windows 7 with a blank between every two digits; a line
// that starts with C ("CertUtil: ...") is its failure or its final word. Where it gives no
// 64-digit answer (Wine's prints nothing; it may be missing) the loop calls no more. The
// answer goes through a file of its own: run from FOR /F, certutil would be started by a
// second interpreter, which expands % in the part's name once more. The part's line is read
// up to its first blank, and the reading stops there.
QStringList hashRoutine(const QString& name)
{
    const QString part = quoted(name).chopped(1) + QLatin1String(".%1\"");
    const QString list = quoted(checksumFileName(name));
    return {
        QLatin1Char(':') + hashLabel,
        QStringLiteral("SET \"JOIN_HASH=#\" & certutil -hashfile %1 SHA256 >\"%JOIN_TEMP%\" "
                       "2>NUL")
            .arg(part),
        QStringLiteral("IF EXIST \"%JOIN_TEMP%\" FOR /F \"usebackq skip=1 eol=C delims=\" "
                       "%%H IN (\"%JOIN_TEMP%\") DO SET \"JOIN_HASH=#%%H\""),
        // Without its quotes the answer can be expanded safely, and without its blanks
        // it is the hash in either form.
        QStringLiteral("(IF EXIST \"%JOIN_TEMP%\" DEL \"%JOIN_TEMP%\") & SET "
                       "\"JOIN_HASH=%JOIN_HASH:\"=%\" & CALL SET "
                       "\"JOIN_HASH=%%JOIN_HASH: =%%\""),
        QStringLiteral("IF \"%JOIN_HASH:~64,1%\"==\"\" (SET \"JOIN_NONE=1\") ELSE IF NOT "
                       "\"%JOIN_HASH:~65%\"==\"\" SET \"JOIN_NONE=1\""),
        QStringLiteral("IF DEFINED JOIN_NONE GOTO :EOF"),
        // The part counts as damaged until its line is found to agree. FOR /F takes no skip=0.
        QStringLiteral("SET \"JOIN_PART=.%1\" & SET \"JOIN_WANT=\" & SET \"JOIN_SKIP=\" & SET /A "
                       "\"JOIN_ABOVE=%1-1\""),
        QStringLiteral("IF NOT \"%JOIN_ABOVE%\"==\"0\" SET \"JOIN_SKIP=skip=%JOIN_ABOVE%\""),
        // The jump ends the reading; Wine's interpreter reads on, and the first line stays.
        QStringLiteral("FOR /F \"usebackq %JOIN_SKIP% tokens=1 delims= \" %%W IN (%1) DO IF NOT "
                       "DEFINED JOIN_WANT SET \"JOIN_WANT=#%%W\" & GOTO %2")
            .arg(list, hashReadLabel),
        QLatin1Char(':') + hashReadLabel, QStringLiteral("IF NOT DEFINED JOIN_WANT GOTO :EOF"),
        // Whatever the line holds, without quotes it stays inside the comparison's.
        QStringLiteral("SET \"JOIN_WANT=%JOIN_WANT:\"=%\""),
        QStringLiteral("IF /I \"%JOIN_HASH%\"==\"%JOIN_WANT%\" SET \"JOIN_PART=\""),
        QStringLiteral("GOTO :EOF")};
}

// The part before the first dot when Windows opens a device for the name, with any extension
// (CON, aux.txt, lpt1.log); empty otherwise.
QString deviceStem(const QString& name)
{
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    const QString upper = stem.toUpper();
    static const QStringList fixed{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                   QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits one, two and three.
    static const QString digits = QStringLiteral("0123456789\u00B9\u00B2\u00B3");
    const bool port =
        upper.size() == 4 &&
        (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
        digits.contains(upper.at(3));
    return fixed.contains(upper) || port ? stem : QString();
}

Failure refused(const QString& target, const QString& why)
{
    return Failure::of(FailureKind::RefusedName, target, why);
}
} // namespace

QList<PartCheck> sizesOnly(qint64 length, qint64 partSize)
{
    QList<PartCheck> out;
    if (partSize < 1)
        return out;
    for (qint64 from = 0; from < length; from += partSize)
        out.append(PartCheck{qMin(partSize, length - from)});
    return out;
}

Status nameCheck(const QString& target)
{
    // Only the file name stands in the script: a folder is reached through the script's own.
    const QString name = Files::bareName(target);
    if (name.isEmpty())
        return refused(target, QStringLiteral("the file name is empty"));
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return refused(target, QStringLiteral("its name holds a control character"));
        if (u == u'"')
            return refused(target, QStringLiteral("a batch file cannot hold a double quote (\") "
                                                  "in a file name"));
        if (u == u'*' || u == u'?' || u == u'<' || u == u'>' || u == u'|')
            return refused(target, QStringLiteral("its name holds one of the characters * ? < > "
                                                  "|, which a batch file cannot hold safely"));
        if (u == u'\\' || u == u':')
            return refused(target, QStringLiteral("its name holds \\ or :, which Windows reads "
                                                  "as a folder or a drive"));
    }
    // The interpreter reads the script in the machine's OEM code page: 437 on US machines,
    // 850 on western European ones. A name must read the same in both.
    for (const char32_t u : name.toUcs4()) {
        const QString character = QString::fromUcs4(&u, 1);
        if (!Cp850::sameIn437(character))
            return refused(target,
                           QStringLiteral("its name holds \"%1\" (U+%2), a character that the "
                                          "command interpreter reads differently in code pages "
                                          "437 and 850, or has in neither")
                               .arg(character, QString::number(u, 16).toUpper().rightJustified(
                                                   4, QLatin1Char('0'))));
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return refused(target, QStringLiteral("Windows drops a dot or blank at the end of a file "
                                              "name, so the script would name another file"));
    if (const QString device = deviceStem(name); !device.isEmpty())
        return refused(target, QStringLiteral("Windows keeps the name %1 for a device, with any "
                                              "extension, so the script would not reach the file")
                                   .arg(device));
    // Every continued append line must hold the target and at least one part name.
    const QString widest = QLatin1String("COPY /B ") + quoted(partFileName(name, 1)) +
                           QLatin1Char('+') + quoted(partFileName(name, MaxParts)) +
                           QLatin1Char(' ') + quoted(name);
    if (widest.size() > ContinuedLineLimit)
        return refused(target, QStringLiteral("the name is too long for a batch line"));
    if (!nameFits(joinScriptName(name)))
        return refused(target,
                       QStringLiteral("the name of its join script would be too long for a file"));
    return ok();
}

QString refusalText(const Failure& refused)
{
    return QStringLiteral("No join script was written for %1: %2. The parts are complete and "
                          "can be joined with this program.")
        .arg(refused.file, refused.words);
}

QList<QByteArray> lines(const QString& target, const QList<PartCheck>& checks, bool listed,
                        bool deleteMode)
{
    if (!nameCheck(target))
        return {};
    const QList<PartCheck> given = checks.mid(0, MaxParts);
    const int parts = int(given.size());
    // Every script goes to its own folder first and names bare files, so it works from
    // wherever it is started, on whatever drive it lies.
    const QString name = Files::bareName(target);
    const QString f = quoted(name);
    const QuotedParts names(name);

    Script text;
    text << QStringLiteral("@ECHO OFF");
    // With delayed expansion switched on by default, ! would be expanded inside quotes too,
    // in the name and in the folder the script lies in. The folder change ends with the script.
    text << QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION");
    text << QStringLiteral("ECHO Joining Files...");
    text << QStringLiteral("CD /D \"%~dp0\"");
    // Started from Explorer, the interpreter's command line is cmd /c ""SCRIPT" " with this
    // script's own path: then its window waits for a key at the end, so that the last word
    // can be read. Started from a prompt or by another script, it does not. The command
    // line's quotes become *, so that it can be expanded safely and split at them.
    text << QStringLiteral("SET \"JOIN_PAUSE=\"")
         << QStringLiteral("SET \"JOIN_LINE=%CMDCMDLINE:\"=*%\"")
         << QStringLiteral("FOR /F \"tokens=2 delims=*\" %%B IN (\"%JOIN_LINE:\"=%\") DO IF /I "
                           "\"%%B\"==\"%~0\" SET \"JOIN_PAUSE=1\"");

    // COPY skips a missing member without an error, and DEL of a folder's name empties the
    // folder: every part must be there, and be a file of its size, before the target or any
    // part is deleted or overwritten.
    text << QStringLiteral("SET \"JOIN_PART=\"");
    text << QStringLiteral("IF EXIST \"%1\\*\" (ECHO %2 is a folder& GOTO %3)")
                .arg(f.mid(1, f.size() - 2), shown(name), failedLabel);
    // A read-only target stays: Windows' MOVE would not replace it after the whole join, and
    // Wine's would. Its attributes read "-r-..." then; the dashes keep the value defined.
    text << QStringLiteral("FOR %%F IN (%1) DO SET \"JOIN_ATTR=-%%~aF--\"").arg(f)
         << QStringLiteral("IF \"%JOIN_ATTR:~2,1%\"==\"r\" (ECHO %1 is read-only& GOTO %2)")
                .arg(shown(name), failedLabel);
    partChecks(text.lines, names, parts > 0 ? given : QList<PartCheck>{PartCheck{}});
    text << QLatin1String("IF DEFINED JOIN_PART GOTO ") + sizeLabel;
    // A split leaves no part above its last, so one there belongs to a later, longer split
    // whose own script could not be written: this script would join only the first parts.
    if (parts >= 1) {
        const QString above = quoted(partFileName(name, parts + 1));
        text << QStringLiteral("IF EXIST %1 SET \"JOIN_PART=.%2\" & SET \"JOIN_WHY=is not one of "
                               "the %3 parts of this split\" & GOTO %4")
                    .arg(above, QString::number(parts + 1), QString::number(parts), damagedLabel);
    }
    // Only what the split listed is checked: the file may have gone since.
    const bool hashed = listed && parts > 0;
    if (hashed)
        text << hashChecks(name, parts);
    // The parts are joined under a name of the script's own beside the target, and the
    // result takes the target's name only once every copy succeeded: a copy that fails (a
    // full disk) then leaves the old target and every part as they were. The name holds only
    // digits from the interpreter, so it can be expanded safely, in Wine too. It stays visible
    // while the parts are copied: COPY refuses to write into a file marked hidden.
    const QString joined = QStringLiteral("\"%JOIN_OUT%\"");
    const QString checkCopy = QLatin1String("IF ERRORLEVEL 1 GOTO ") + cutLabel;
    // In delete mode the checksum file goes with the parts it lists.
    const QString list = quoted(checksumFileName(name));
    const QString deleteList = QLatin1String("IF EXIST ") + list + QLatin1String(" DEL ") + list;

    // The interpreter reads its script anew for every line: once the script has deleted
    // itself, the rest must stand on the line that deletes it.
    const QString selfDelete = QLatin1String("DEL ") + quoted(joinScriptName(name)) +
                               QLatin1String(" & ECHO Done!& (IF DEFINED JOIN_PAUSE PAUSE) & "
                                             "EXIT /B 0");
    // MOVE /Y replaces the target in one rename: there is no moment without either the old
    // target or the new one, and when it fails (a read-only target) the old one is left. DEL
    // and REN would lose the old target whenever the REN failed. Its error level is not
    // trusted: the source's name is.
    auto replaceTarget = [&](const QString& from, const QString& onFailure) {
        return QStringList{QLatin1String("MOVE /Y ") + from + QLatin1Char(' ') + f +
                               QLatin1String(" >NUL"),
                           QLatin1String("IF EXIST ") + from + QLatin1String(" GOTO ") + onFailure};
    };
    if (deleteMode && parts < 2) {
        // One part is renamed: that needs no room on the disk.
        text << replaceTarget(quoted(partFileName(name, 1)), failedLabel);
        if (listed)
            text << deleteList;
        text << selfDelete;
    } else {
        text << QLatin1Char(':') + pickLabel
             << QStringLiteral("SET \"JOIN_OUT=~join-%RANDOM%-%RANDOM%.tmp\"")
             << QLatin1String("IF EXIST \"%JOIN_OUT%\" GOTO ") + pickLabel;
        for (QByteArray& copy : copyLines(Cp850::encode(joined), names.of(1), names, 2, parts))
            text << std::move(copy) << checkCopy;
        text << replaceTarget(joined, cutLabel);
        if (deleteMode) {
            for (int k = 1; k <= parts; ++k) {
                QByteArray del = "DEL ";
                names.appendTo(del, k);
                text << std::move(del);
            }
            if (listed)
                text << deleteList;
            text << selfDelete;
        } else {
            text << QStringLiteral("ECHO Done!") << QStringLiteral("IF DEFINED JOIN_PAUSE PAUSE");
        }
    }
    text << QStringLiteral("EXIT /B 0");
    // A copy or the replace failed: the cut result goes, the old target stays.
    text << QLatin1Char(':') + cutLabel;
    text << QStringLiteral("IF EXIST \"%JOIN_OUT%\" DEL \"%JOIN_OUT%\"");
    text << QLatin1String("GOTO ") + failedLabel;
    text << QLatin1Char(':') + sizeLabel;
    text << QStringLiteral("IF EXIST \"%1%JOIN_PART%\\*\" (SET \"JOIN_WHY=is a folder\") ELSE IF "
                           "NOT EXIST \"%1%JOIN_PART%\" (SET \"JOIN_WHY=is missing\") ELSE SET "
                           "\"JOIN_WHY=is damaged (size)\"")
                .arg(f.mid(1, f.size() - 2));
    text << QLatin1Char(':') + damagedLabel;
    text << QStringLiteral("ECHO %1%JOIN_PART% %JOIN_WHY%").arg(shown(name));
    text << QLatin1Char(':') + failedLabel;
    text << QStringLiteral("ECHO Joining failed. No part was deleted.");
    text << QStringLiteral("IF DEFINED JOIN_PAUSE PAUSE");
    // So that a caller (cmd /c, another script) learns of the failure.
    text << QStringLiteral("EXIT /B 1");
    if (hashed)
        text << hashRoutine(name);
    return text.lines;
}

std::optional<Record> recorded(const QString& target)
{
    Files::BinaryFile script;
    if (!script.openForReading(joinScriptName(target)))
        return std::nullopt;
    // Both are ASCII in any code page. The size checks go in part order, so the first one is
    // part 1's; the check for a part above the last gives the count. Both come before the
    // checksums, which are most of the script of thousands of parts: the reading stops there.
    static const QRegularExpression size(QStringLiteral(R"re(IF NOT "%%~zF"=="(\d{1,18})" )re"));
    static const QRegularExpression count(
        QStringLiteral(R"re(JOIN_WHY=is not one of the (\d{1,5}) parts of this split")re"));
    constexpr qint64 BlockBytes = 1 << 20;
    // What a match may span of the block before.
    constexpr qsizetype Overlap = 256;
    QByteArray block(BlockBytes, Qt::Uninitialized);
    QString text;
    QRegularExpressionMatch first;
    QRegularExpressionMatch parts;
    for (;;) {
        const qint64 got = script.read(block.data(), BlockBytes);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text = text.right(Overlap) + QString::fromLatin1(block.constData(), got);
        if (!first.hasMatch())
            first = size.match(text);
        parts = count.match(text);
        if (parts.hasMatch())
            break;
    }
    if (!first.hasMatch() || !parts.hasMatch())
        return std::nullopt;
    Record record{parts.captured(1).toInt(), first.captured(1).toLongLong()};
    if (record.parts < 1 || record.parts > MaxParts || record.partSize < 1)
        return std::nullopt;
    return record;
}

Status write(const QString& target, const QList<PartCheck>& parts, bool listed, bool deleteMode,
             const Files::Folder* in)
{
    if (const Status fits = nameCheck(target); !fits)
        return fits;
    return Files::writeTextLines(joinScriptName(target), lines(target, parts, listed, deleteMode),
                                 Files::LineEnd::CrLf, in);
}

} // namespace JoinScript
