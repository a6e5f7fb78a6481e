#include "split/SplitEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"
#include "split/SplitRules.h"

#include <QFileInfo>

namespace SplitEngine
{

QString countText(int n, int total)
{
    return QStringLiteral("Split Count: %1 of %2").arg(n).arg(total);
}

QString finishedText(int parts)
{
    return QStringLiteral("Split Count: Finished (%1 Files)").arg(parts);
}

namespace
{
Result failed(Outcome outcome, int parts, const QString& cause)
{
    Result r;
    r.outcome = outcome;
    r.parts = parts;
    r.cause = cause;
    return r;
}

// Anything at the name, a dangling link included: the part must start empty.
bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

Result run(const QString& source, qint64 partSize, Observer& observer)
{
    if (partSize < 1)
        return failed(Outcome::ReadError, 0, QStringLiteral("the part size is below one byte"));
    // The open below would create a missing source; a missing one is a read error.
    const qint64 length = Files::length(source);
    if (length < 0)
        return failed(Outcome::ReadError, 0, QStringLiteral("the source does not exist"));
    const int total = SplitRules::partCount(length, partSize);

    Files::BinaryFile in;
    if (!in.open(source))
        return failed(Outcome::ReadError, 0, in.errorString());
    int written = 0;
    qint64 offset = 0;
    for (;;) {
        // The block of this part: what one read of the part size would deliver now.
        const qint64 size = in.size();
        if (size < 0)
            return failed(Outcome::ReadError, written, in.errorString());
        const qint64 block = qMin(partSize, qMax<qint64>(size - offset, 0));
        observer.blockRead(block);
        if (block == 0)
            break;
        const int n = written + 1;
        if (n > MaxParts)
            return failed(Outcome::WriteError, written, QStringLiteral("too many parts"));
        observer.partStarting(n, total);

        const QString name = partFileName(source, n);
        QString why;
        // The open never truncates, so an old part of this number goes first.
        if (somethingAt(name) && !Files::remove(name, &why))
            return failed(Outcome::WriteError, written, why);
        Files::BinaryFile part;
        if (!part.open(name))
            return failed(Outcome::WriteError, written, part.errorString());
        Files::CopySide side = Files::CopySide::None;
        const qint64 copied = Files::copy(in, part, block, &side, &why);
        if (side == Files::CopySide::Write)
            return failed(Outcome::WriteError, written, why);
        if (copied < block) {
            // The source failed or shrank under us: this part is not one to keep.
            part.close();
            Files::remove(name);
            return failed(Outcome::ReadError, written,
                          side == Files::CopySide::Read ? why
                                                        : QStringLiteral("the source ended early"));
        }
        if (!part.flush() || !part.close())
            return failed(Outcome::WriteError, written, part.errorString());
        offset += block;
        written = n;
    }
    in.close();

    Result r;
    r.parts = written;
    const bool deleteMode = observer.deleteMode();
    const QString refusal = JoinScript::refusal(source);
    if (!refusal.isEmpty()) {
        r.scriptProblem = refusal;
        return r;
    }
    QString why;
    if (!JoinScript::write(source, written, deleteMode, &why))
        return failed(Outcome::WriteError, written, why);
    return r;
}

} // namespace SplitEngine
