#include "platform/FailureText.h"

#include <QFileInfo>

namespace
{
// The system's words and what the program was doing to which file.
QString detail(const Failure& f)
{
    QString step;
    switch (f.step) {
    case FailureStep::Opening:
        step = QStringLiteral(" while opening ");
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
    case FailureStep::None:
        if (f.words.isEmpty())
            return f.file;
        return f.file.isEmpty() ? f.words : f.file + QStringLiteral(": ") + f.words;
    }
    return f.words + step + f.file;
}
} // namespace

QString failureText(const Failure& f, Wording wording)
{
    const bool window = wording == Wording::Window;
    const bool refusal = wording != Wording::Detail;
    switch (f.kind) {
    case FailureKind::Missing:
        if (refusal)
            return f.file + QStringLiteral(": no such file");
        break;
    case FailureKind::ListedMissing:
        return f.file + QStringLiteral(" is missing (") + f.other + QStringLiteral(" lists it)");
    case FailureKind::PartMissing:
        return f.file + QStringLiteral(" is missing (parts up to ") + f.other +
               QStringLiteral(" are here)");
    case FailureKind::NotListed:
        return f.file + QStringLiteral(" is not listed in ") + f.other;
    case FailureKind::NoChecksumLine:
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
    case FailureKind::NotOrdinary:
        // The join words its refusal of a pipe, a device or a folder as a whole sentence.
        if (wording == Wording::CommandLine) {
            if (QFileInfo(f.file).isDir())
                return f.file + QStringLiteral(": a folder, not a file");
            return f.words.isEmpty() ? f.file + QStringLiteral(": not an ordinary file") : f.words;
        }
        if (window && !f.words.isEmpty())
            return f.words;
        break;
    case FailureKind::AlreadyEncoded:
        if (refusal)
            return f.file + QStringLiteral(": the file is encoded already");
        break;
    case FailureKind::NotEncoded:
        if (refusal)
            return f.file + QStringLiteral(": the file is not encoded");
        break;
    case FailureKind::Exists:
    case FailureKind::ReadOnly:
    case FailureKind::InUse:
    case FailureKind::NoSpace:
    case FailureKind::Hidden:
    case FailureKind::WrongPassword:
    case FailureKind::RefusedName:
    case FailureKind::InvalidValue:
    case FailureKind::TooManyParts:
    case FailureKind::UnknownParts:
    case FailureKind::Interrupted:
    case FailureKind::Io:
        break;
    }
    return detail(f);
}
