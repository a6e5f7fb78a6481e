#include "split/SplitEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/JoinScript.h"
#include "split/PartNames.h"

#include <limits>
#include <memory>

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

int announcedTotal(qint64 length, qint64 partSize)
{
    if (length <= 0 || partSize <= 0)
        return 0;
    const qint64 total = length / partSize + (length % partSize ? 1 : 0);
    return int(qMin<qint64>(total, std::numeric_limits<int>::max()));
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

} // namespace

Result run(const QString& source, qint64 partSize, Observer& observer)
{
    if (partSize < 1)
        return failed(Outcome::ReadError, 0, QStringLiteral("the part size is below one byte"));
    // The open below would create a missing source; a missing one is a read error.
    const qint64 length = Files::length(source);
    if (length < 0)
        return failed(Outcome::ReadError, 0, QStringLiteral("the source does not exist"));
    const int total = announcedTotal(length, partSize);

    Files::BinaryFile in;
    if (!in.open(source))
        return failed(Outcome::ReadError, 0, in.errorString());
    // The parts are on the disk only once the writeback has been waited for; until then the
    // run has written no part completely.
    Files::Writeback writeback;
    // After a failure the parts before it stay, complete and on the disk as far as it allows.
    const auto stop = [&writeback](Outcome outcome, const QString& cause) {
        (void)writeback.finish();
        return failed(outcome, writeback.flushed(), cause);
    };
    int copiedParts = 0;
    qint64 offset = 0;
    qint64 known = length; // the source's length as last looked at
    for (;;) {
        // The block of this part: what one read of the part size would deliver now. Only at
        // the end of what is known is the source looked at again, in case it grew.
        if (offset >= known) {
            known = in.size();
            if (known < 0)
                return stop(Outcome::ReadError, in.errorString());
        }
        const qint64 block = qMin(partSize, qMax<qint64>(known - offset, 0));
        observer.blockRead(block);
        if (block == 0)
            break;
        const int n = copiedParts + 1;
        if (n > MaxParts)
            return stop(Outcome::WriteError, QStringLiteral("too many parts"));
        observer.partStarting(n, total);

        const QString name = partFileName(source, n);
        QString why;
        auto part = std::make_unique<Files::BinaryFile>();
        bool existed = false;
        // The open never truncates, so an old part of this number goes first.
        if (!part->openNew(name, &existed)) {
            if (!existed)
                return stop(Outcome::WriteError, part->errorString());
            if (!Files::remove(name, &why))
                return stop(Outcome::WriteError, why);
            if (!part->openNew(name))
                return stop(Outcome::WriteError, part->errorString());
        }
        Files::CopySide side = Files::CopySide::None;
        const qint64 copied = Files::copy(in, *part, block, &side, &why);
        if (side == Files::CopySide::Write)
            return stop(Outcome::WriteError, why);
        if (copied < block) {
            // The source failed or shrank under us: this part is not one to keep.
            part.reset();
            Files::remove(name);
            return stop(Outcome::ReadError, side == Files::CopySide::Read
                                                ? why
                                                : QStringLiteral("the source ended early"));
        }
        if (!writeback.add(std::move(part), block))
            return stop(Outcome::WriteError, writeback.errorString());
        offset += block;
        copiedParts = n;
    }
    in.close();
    // No script names parts that are not all on the disk.
    if (!writeback.finish())
        return stop(Outcome::WriteError, writeback.errorString());

    Result r;
    r.parts = copiedParts;
    const bool deleteMode = observer.deleteMode();
    const QString refusal = JoinScript::refusal(source);
    QString why;
    if (refusal.isEmpty() && !JoinScript::write(source, copiedParts, deleteMode, &why))
        return failed(Outcome::WriteError, copiedParts, why);
    // The names of the parts and of the script. A failed run leaves no script of its own.
    if (!Files::flushFolderOf(source, &why)) {
        if (refusal.isEmpty())
            (void)Files::remove(joinScriptName(source));
        return failed(Outcome::WriteError, copiedParts, why);
    }
    r.scriptProblem = refusal;
    return r;
}

} // namespace SplitEngine
