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

// The file name of a path without its folder or drive: REN takes nothing else as new name.
QString bareName(const QString& path)
{
    const qsizetype cut =
        qMax(qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))),
             path.lastIndexOf(QLatin1Char(':')));
    return path.mid(cut + 1);
}

// The append commands of the join list: first, then target.from .. target.parts, into the
// target. One line when it fits, else several lines, each after the first appending to the
// target. Without a destination COPY writes into the current folder under the first source's
// name, so the target is named as destination unless it is that very file.
QStringList copyLines(const QString& target, const QString& first, int from, int parts)
{
    auto destinationFor = [&](const QString& source) {
        return source == target && bareName(target) == target ? QString()
                                                              : QLatin1Char(' ') + quoted(target);
    };
    QString head = QLatin1String("COPY /B ") + quoted(first);
    QString tail = destinationFor(first);
    QString whole = head;
    for (int k = from; k <= parts; ++k)
        whole += QLatin1Char('+') + quoted(partFileName(target, k));
    if (whole.size() + tail.size() <= LineLimit)
        return {whole + tail};

    QStringList out;
    QString line = head;
    for (int k = from; k <= parts; ++k) {
        const QString member = QLatin1Char('+') + quoted(partFileName(target, k));
        if (line.size() > head.size() &&
            line.size() + member.size() + tail.size() > ContinuedLineLimit) {
            out.append(line + tail);
            head = QLatin1String("COPY /B ") + quoted(target);
            tail = destinationFor(target);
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
    if (target.isEmpty())
        return refused(target, QStringLiteral("the file name is empty"));
    for (const QChar c : target) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return refused(target, QStringLiteral("its name holds a control character"));
        if (u == u'"')
            return refused(target, QStringLiteral("a batch file cannot hold a double quote (\") "
                                                  "in a file name"));
        if (u == u'*' || u == u'?' || u == u'<' || u == u'>' || u == u'|')
            return refused(target, QStringLiteral("its name holds one of the characters * ? < > "
                                                  "|, which a batch file cannot hold safely"));
    }
    // A colon names a drive, and only a drive: anywhere else the interpreter would find a
    // drive or a stream in it that is not this file.
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !(colon == 1 && target.at(0).isLetter() && target.at(0).unicode() < 0x80))
        return refused(target, QStringLiteral("a colon may only follow a drive letter"));
    if (!Cp850::canEncode(target))
        return refused(target, QStringLiteral("its name holds a character that the command "
                                              "interpreter's code page 850 does not have"));
    const QString bare = bareName(target);
    if (bare.isEmpty() || bare.endsWith(QLatin1Char('.')) || bare.endsWith(QLatin1Char(' ')))
        return refused(target, QStringLiteral("Windows drops a dot or blank at the end of a file "
                                              "name, so the script would name another file"));
    // Every continued append line must hold the target and at least one part name.
    const QString widest = QLatin1String("COPY /B ") + quoted(partFileName(target, 1)) +
                           QLatin1Char('+') + quoted(partFileName(target, MaxParts)) +
                           QLatin1Char(' ') + quoted(target);
    if (widest.size() > ContinuedLineLimit)
        return refused(target, QStringLiteral("the name is too long for a batch line"));
    return {};
}

QList<QByteArray> lines(const QString& target, int parts, bool deleteMode)
{
    if (!refusal(target).isEmpty())
        return {};
    parts = qBound(0, parts, MaxParts);
    const QString f = quoted(target);
    QStringList text;
    text << QStringLiteral("@ECHO OFF");
    // With delayed expansion switched on by default, ! would be expanded inside quotes too.
    if (target.contains(QLatin1Char('!')))
        text << QStringLiteral("SETLOCAL DISABLEDELAYEDEXPANSION");
    text << QStringLiteral("ECHO Joining Files...");

    if (!deleteMode) {
        text << QLatin1String("IF EXIST ") + f + QLatin1String(" DEL ") + f;
        text << QLatin1String("COPY ") + quoted(partFileName(target, 1)) + QLatin1Char(' ') + f;
        if (parts >= 2)
            text << copyLines(target, target, 2, parts);
        text << QStringLiteral("ECHO Done!");
    } else if (parts < 2) {
        text << QLatin1String("IF EXIST ") + f + QLatin1String(" DEL ") + f;
        text << QLatin1String("REN ") + quoted(partFileName(target, 1)) + QLatin1Char(' ') +
                    quoted(bareName(target));
        text << QLatin1String("DEL ") + quoted(joinScriptName(target));
        text << QStringLiteral("ECHO Done!");
    } else {
        // COPY skips a missing member without an error, and a failed append must not be
        // followed by deleting the parts; check both before anything is deleted.
        const QString onFailure = QLatin1String(" GOTO ") + failedLabel;
        for (int k = 1; k <= parts; ++k)
            text << QLatin1String("IF NOT EXIST ") + quoted(partFileName(target, k)) + onFailure;
        text << QLatin1String("IF EXIST ") + f + QLatin1String(" DEL ") + f;
        // The parts are joined into the target, not appended to part 1: a copy that fails
        // half-way then leaves every part as it was, so the script can simply be run again.
        for (const QString& copy : copyLines(target, partFileName(target, 1), 2, parts))
            text << copy << QLatin1String("IF ERRORLEVEL 1") + onFailure;
        for (int k = 1; k <= parts; ++k)
            text << QLatin1String("DEL ") + quoted(partFileName(target, k));
        text << QLatin1String("DEL ") + quoted(joinScriptName(target));
        text << QStringLiteral("ECHO Done!");
        text << QStringLiteral("GOTO :EOF");
        text << QLatin1Char(':') + failedLabel;
        text << QStringLiteral("ECHO Joining failed. No part was deleted.");
    }

    QList<QByteArray> out;
    out.reserve(text.size());
    for (const QString& line : text)
        out.append(Cp850::encode(line));
    return out;
}

bool write(const QString& target, int parts, bool deleteMode, QString* error)
{
    const QString why = refusal(target);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    return Files::writeTextLines(joinScriptName(target), lines(target, parts, deleteMode), error);
}

} // namespace JoinScript
