#include "split/JoinScript.h"

#include "platform/Cp850.h"
#include "platform/FileCalls.h"
#include "split/PartNames.h"

namespace JoinScript
{

namespace
{
// The command interpreter cuts a line at this many characters.
constexpr int LineLimit = 8191;
// A join list too long for one line goes on in lines of at most this many characters.
constexpr int ContinuedLineLimit = 4000;

const QLatin1String failedLabel("JoinFailed");

// A name as it stands between double quotes: the interpreter expands % even there.
QString quoted(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The file name of a path without its folder.
QString bareName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The append commands of the join list: first, then name.from .. name.parts, into name, all
// bare names in the current folder. One line when it fits, else several lines, each after the
// first appending to name. Without a destination COPY writes into the first source, so name is
// given as destination unless it is that very file.
QStringList copyLines(const QString& name, const QString& first, int from, int parts)
{
    auto destinationFor = [&](const QString& source) {
        return source == name ? QString() : QLatin1Char(' ') + quoted(name);
    };
    QString head = QLatin1String("COPY /B ") + quoted(first);
    QString tail = destinationFor(first);
    QString whole = head;
    for (int k = from; k <= parts; ++k)
        whole += QLatin1Char('+') + quoted(partFileName(name, k));
    if (whole.size() + tail.size() <= LineLimit)
        return {whole + tail};

    QStringList out;
    QString line = head;
    for (int k = from; k <= parts; ++k) {
        const QString member = QLatin1Char('+') + quoted(partFileName(name, k));
        if (line.size() > head.size() &&
            line.size() + member.size() + tail.size() > ContinuedLineLimit) {
            out.append(line + tail);
            head = QLatin1String("COPY /B ") + quoted(name);
            tail = destinationFor(name);
            line = head;
        }
        line += member;
    }
    out.append(line + tail);
    return out;
}

QString refused(const QString& target, const QString& why)
{
    return QStringLiteral("No join script was written for %1: %2. The parts are complete and "
                          "can be joined with this program.")
        .arg(target, why);
}
} // namespace

QString refusal(const QString& target)
{
    // Only the file name stands in the script: a folder is reached through the script's own.
    const QString name = bareName(target);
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
    if (!Cp850::sameIn437(name))
        return refused(target,
                       QStringLiteral("its name holds a character that the command interpreter "
                                      "reads differently in code pages 437 and 850, or has in "
                                      "neither"));
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return refused(target, QStringLiteral("Windows drops a dot or blank at the end of a file "
                                              "name, so the script would name another file"));
    // Every continued append line must hold the target and at least one part name.
    const QString widest = QLatin1String("COPY /B ") + quoted(partFileName(name, 1)) +
                           QLatin1Char('+') + quoted(partFileName(name, MaxParts)) +
                           QLatin1Char(' ') + quoted(name);
    if (widest.size() > ContinuedLineLimit)
        return refused(target, QStringLiteral("the name is too long for a batch line"));
    return {};
}

QList<QByteArray> lines(const QString& target, int parts, bool deleteMode)
{
    if (!refusal(target).isEmpty())
        return {};
    parts = qBound(0, parts, MaxParts);
    // A script for a name with a folder lies in that folder; it goes there itself and names
    // bare files, so it works from wherever it is started, on whatever drive it lies.
    const bool ownFolder = target.contains(QLatin1Char('/'));
    const QString name = bareName(target);
    const QString f = quoted(name);
    const QString onFailure = QLatin1String(" GOTO ") + failedLabel;
    const QString checkCopy = QLatin1String("IF ERRORLEVEL 1") + onFailure;

    QStringList text;
    text << QStringLiteral("@ECHO OFF");
    // With delayed expansion switched on by default, ! would be expanded inside quotes too,
    // in the name and in the folder the script lies in. The folder change ends with the script.
    if (ownFolder || name.contains(QLatin1Char('!')))
        text << QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION");
    text << QStringLiteral("ECHO Joining Files...");
    if (ownFolder)
        text << QStringLiteral("CD /D \"%~dp0\"");
    // COPY skips a missing member without an error: every part must be there before the
    // target or any part is deleted or overwritten.
    for (int k = 1; k <= qMax(parts, 1); ++k)
        text << QLatin1String("IF NOT EXIST ") + quoted(partFileName(name, k)) + onFailure;
    // A split leaves no part above its last, so one there belongs to a later, longer split
    // whose own script could not be written: this script would join only the first parts.
    if (parts >= 1)
        text << QLatin1String("IF EXIST ") + quoted(partFileName(name, parts + 1)) + onFailure;
    text << QLatin1String("IF EXIST ") + f + QLatin1String(" DEL ") + f;

    if (!deleteMode) {
        text << QLatin1String("COPY ") + quoted(partFileName(name, 1)) + QLatin1Char(' ') + f;
        text << checkCopy;
        if (parts >= 2) {
            for (const QString& copy : copyLines(name, name, 2, parts))
                text << copy << checkCopy;
        }
    } else if (parts < 2) {
        text << QLatin1String("REN ") + quoted(partFileName(name, 1)) + QLatin1Char(' ') + f;
    } else {
        // The parts are joined into the target, not appended to part 1: a copy that fails
        // half-way then leaves every part as it was, so the script can simply be run again.
        for (const QString& copy : copyLines(name, partFileName(name, 1), 2, parts))
            text << copy << checkCopy;
        for (int k = 1; k <= parts; ++k)
            text << QLatin1String("DEL ") + quoted(partFileName(name, k));
    }
    if (deleteMode)
        text << QLatin1String("DEL ") + quoted(joinScriptName(name));
    text << QStringLiteral("ECHO Done!");
    text << QStringLiteral("GOTO :EOF");
    text << QLatin1Char(':') + failedLabel;
    text << QStringLiteral("ECHO Joining failed. No part was deleted.");

    QList<QByteArray> out;
    out.reserve(text.size());
    for (const QString& line : text)
        out.append(Cp850::encode(line));
    return out;
}

Status write(const QString& target, int parts, bool deleteMode)
{
    if (const QString why = refusal(target); !why.isEmpty())
        return Failure::of(FailureKind::RefusedName, target, why);
    return Files::writeTextLines(joinScriptName(target), lines(target, parts, deleteMode));
}

} // namespace JoinScript
