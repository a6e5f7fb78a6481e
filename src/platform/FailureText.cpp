/*
 * Turns a Failure into the words a user reads, chosen first by its kind and then by the place the
 * words go to. A kind with wording of its own for that place returns from the switch in
 * failureText() at once. The others leave the switch and get words built from the step and the
 * system's message: detail() adds the file's name, clause() leaves that to the caller. Nothing is
 * kept between calls, but a NotOrdinary failure on the command line also takes a look at the disk.
 */
#include "platform/FailureText.h"

#include <QFileInfo>

namespace
{
// The system's words and what the program was doing to which file.
QString detail(const Failure& f)
{
    // Each text brings its own spaces, as it is joined to the words and the name with nothing
    // between: "Permission denied" and Opening on a.bin give "Permission denied while opening
    // a.bin".
    QString step;
    switch (f.step) {
    case FailureStep::Opening:
        step = QStringLiteral(" while opening ");
        break;
    case FailureStep::Creating:
        step = QStringLiteral(" while creating a new file beside ");
        break;
    case FailureStep::Measuring:
        step = QStringLiteral(" while measuring ");
        break;
    case FailureStep::Reserving:
        step = QStringLiteral(" while reserving room beside ");
        break;
    case FailureStep::Reading:
        step = QStringLiteral(" while reading ");
        break;
    case FailureStep::Writing:
        step = QStringLiteral(" while writing ");
        break;
    case FailureStep::Removing:
        step = QStringLiteral(" while removing ");
        break;
    case FailureStep::Flushing:
        step = QStringLiteral(" while flushing the folder of ");
        break;
    // Without a step the file leads: "a.bin: the file is in use". When the words or the file are
    // empty, the other stands alone, with no stray colon.
    case FailureStep::None:
        if (f.words.isEmpty())
            return f.file;
        return f.file.isEmpty() ? f.words : f.file + QStringLiteral(": ") + f.words;
    }
    return f.words + step + f.file;
}

// What the program was doing to the file, and the system's words.
QString clause(const Failure& f)
{
    const QString why = QStringLiteral(" (") + f.words + QLatin1Char(')');
    switch (f.step) {
    case FailureStep::Creating:
        return QStringLiteral("no new file could be made beside it") + why;
    case FailureStep::Opening:
        return QStringLiteral("it could not be opened") + why;
    case FailureStep::Measuring:
        return QStringLiteral("its length could not be found") + why;
    case FailureStep::Reserving:
        return QStringLiteral("there is no room for the new content") + why;
    case FailureStep::Reading:
        return QStringLiteral("it could not be read") + why;
    case FailureStep::Writing:
        return QStringLiteral("the new content could not be written") + why;
    case FailureStep::Flushing:
        return QStringLiteral("its folder could not be flushed") + why;
    // These two have no clause of their own, so the words stand alone and without the brackets.
    case FailureStep::Removing:
    case FailureStep::None:
        break;
    }
    return f.words;
}

// A clause about the file: alone where the caller names the file, after its name elsewhere.
QString about(const Failure& f, Wording wording, const QString& what)
{
    // For Detail, say, the same clause becomes "a.bin: it is not an encoded file".
    return wording == Wording::Cause ? what : f.file + QStringLiteral(": ") + what;
}
} // namespace

QString failureText(const Failure& f, Wording wording)
{
    const bool window = wording == Wording::Window;
    // The two places that tell a user of a refused file share most of their short texts; Detail
    // and Cause need others.
    const bool refusal = wording == Wording::CommandLine || window;
    // There is no default on purpose of the check it allows: a compiler that warns of unhandled
    // enum values then points at a new kind without a case here.
    switch (f.kind) {
    case FailureKind::Missing:
        if (wording == Wording::Cause)
            return QStringLiteral("it no longer exists");
        if (refusal)
            return f.file + QStringLiteral(": no such file");
        // Only Detail comes this far, and takes the general words with the step.
        break;
    case FailureKind::ListedMissing:
        return f.file + QStringLiteral(" is missing (") + f.other + QStringLiteral(" lists it)");
    case FailureKind::PartMissing:
        return f.file + QStringLiteral(" is missing (parts up to ") + f.other +
               QStringLiteral(" are here)");
    case FailureKind::NotListed:
        return f.file + QStringLiteral(" is not listed in ") + f.other;
    // Here words holds a number, not a cause: with "7" the text reads "a.bin.8 is not one of the 7
    // parts of this split".
    case FailureKind::NotOfSplit:
        // As the join script says it.
        return f.file + QStringLiteral(" is not one of the ") + f.words +
               QStringLiteral(" parts of this split");
    case FailureKind::NoChecksumLine:
        // arg() binds to the literal before the name is joined on, so a "%1" within a file name
        // stays as it is.
        return f.file + QStringLiteral(": line %1 is no checksum line of these parts").arg(f.line);
    case FailureKind::DamagedSize:
        return f.file + QStringLiteral(" is damaged (size)");
    case FailureKind::DamagedChecksum:
        return f.file + QStringLiteral(" is damaged (checksum)");
    case FailureKind::Empty:
        return f.file + QStringLiteral(" is empty: there is nothing to split.");
    case FailureKind::SameFile:
        if (window)
            return f.file + QStringLiteral(" is ") + f.other +
                   QStringLiteral(" itself, or a link to it: it cannot be a part.");
        return f.file + QStringLiteral(": it is the file itself, or a link to it, so it cannot "
                                       "be a part");
    case FailureKind::Unfinished:
        if (window)
            return QStringLiteral("The last split of ") + f.file +
                   QStringLiteral(" was cut off before it ended, so its parts may be a mixture. "
                                  "Split the file again.");
        return f.file + QStringLiteral(": its last split was cut off before it ended, so its "
                                       "parts may be a mixture; split the file again");
    case FailureKind::SplitUnderWay:
        if (wording == Wording::Cause)
            return QStringLiteral("another split of it is under way");
        return f.file + QStringLiteral(": another split of it is under way; wait until it ends");
    case FailureKind::TooLarge:
        if (wording == Wording::Cause)
            return QStringLiteral("it is too large to be one");
        return f.file + QStringLiteral(": too large for a checksum file of parts");
    case FailureKind::NotOrdinary:
        // The join words its refusal of a pipe, a device or a folder as a whole sentence.
        if (wording == Wording::CommandLine) {
            // The kind alone does not tell a folder from a pipe, so the path is looked at now; a
            // folder gets this text whatever words holds.
            if (QFileInfo(f.file).isDir())
                return f.file + QStringLiteral(": a folder, not a file");
            return f.words.isEmpty() ? f.file + QStringLiteral(": not an ordinary file") : f.words;
        }
        // Words that are present count as a whole sentence, so no name is put before them. Without
        // them the window takes the general words, as Detail and Cause do.
        if (window && !f.words.isEmpty())
            return f.words;
        break;
    case FailureKind::AlreadyEncoded:
        if (refusal)
            return f.file + QStringLiteral(": the file is encoded already");
        return about(f, wording, QStringLiteral("it is encoded already"));
    case FailureKind::NotEncoded:
        if (refusal)
            return f.file + QStringLiteral(": the file is not encoded");
        return about(f, wording, QStringLiteral("it is not an encoded file"));
    case FailureKind::WrongPassword:
        // Only the command line names the file; even Cause gets the whole sentence, not a clause.
        if (wording == Wording::CommandLine)
            return f.file + QStringLiteral(": Sorry, password incorrect for this file.");
        return QStringLiteral("Sorry, password incorrect for this file.");
    case FailureKind::AgeHeader:
        return about(f, wording,
                     QStringLiteral("its age header is not valid (") + f.words + QLatin1Char(')'));
    case FailureKind::AgeVersion:
        return about(f, wording,
                     QStringLiteral("it is an age file of a version other than v1, which this "
                                    "program cannot read"));
    case FailureKind::AgeWorkFactor:
        return about(f, wording,
                     QStringLiteral("the file asks for more work than age allows (a scrypt work "
                                    "factor above 22)"));
    case FailureKind::AgeForKey:
        return about(f, wording,
                     QStringLiteral("it is encoded for an age key, not a password: decrypt it "
                                    "with age -d -i KEYFILE"));
    case FailureKind::Damaged:
        return about(f, wording,
                     QStringLiteral("its encoded content is damaged or cut short (") + f.words +
                         QLatin1Char(')'));
    // For these kinds the message rests on words, which whoever makes the Failure must fill in. A
    // full disk met while writing reads "the new content could not be written (No space left on
    // device)" under Cause.
    case FailureKind::Exists:
    case FailureKind::ReadOnly:
    case FailureKind::InUse:
    case FailureKind::NoSpace:
    case FailureKind::Hidden:
    case FailureKind::RefusedName:
    case FailureKind::InvalidValue:
    case FailureKind::TooManyParts:
    case FailureKind::UnknownParts:
    case FailureKind::Interrupted:
    case FailureKind::Io:
        break;
    }
    return wording == Wording::Cause ? clause(f) : detail(f);
}

QString leftoverText(const QString& path)
{
    return path + QStringLiteral(": removed, left over from a run that was stopped");
}
