#include "split/SplitEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/Checksums.h"
#include "split/JoinScript.h"
#include "split/PartHashes.h"
#include "split/PartNames.h"
#include "split/RunResult.h"
#include "split/SplitRules.h"

#include <memory>
#include <optional>

namespace SplitEngine
{

using namespace RunFailures;

RunResult run(const QString& source, qint64 partSize, Observer& observer)
{
    using enum RunOutcome;
    if (partSize < 1)
        return failed(ReadError, 0,
                      Failure::of(FailureKind::InvalidValue, QString(),
                                  QStringLiteral("the part size is below one byte")));
    const qint64 length = Files::length(source);
    if (length < 0)
        return failed(ReadError, 0,
                      Failure::of(FailureKind::Missing, source, QStringLiteral("does not exist")));
    const int total = SplitRules::partCount(length, partSize);

    Files::BinaryFile in;
    if (!in.openForReading(source))
        return failed(ReadError, 0, reading(in.failure()));
    Files::Folder folder;
    if (!folder.openOf(source))
        return failed(WriteError, 0, writing(folder.failure().on(source)));
    // Before the first part changes, an earlier script goes, and a mark says that a split of
    // this name is under way: a run cut off by a kill or a power cut then leaves parts that
    // neither an old script nor the program's join takes in. The mark goes only once every
    // file of the run is on the disk.
    {
        // The checksum file goes with it: it would no longer fit the parts.
        for (const QString& earlier : {joinScriptName(source), checksumFileName(source)}) {
            if (Files::length(earlier) < 0)
                continue;
            if (const Status removed = Files::remove(earlier); !removed)
                return failed(WriteError, 0, removed.error());
        }
        Files::BinaryFile marker;
        bool existed = false;
        if (!marker.openNew(folder, unfinishedMarkName(folder.fileName()), &existed) && !existed)
            return failed(WriteError, 0, writing(marker.failure()));
        if ((marker.isOpen() && (!marker.flush() || !marker.close())))
            return failed(WriteError, 0, writing(marker.failure()));
        if (const Status flushed = folder.flush(); !flushed)
            return failed(WriteError, 0, flushed.error());
    }
    // The parts are on the disk only once the writeback has been waited for; until then the
    // run has written no part completely.
    Files::Writeback writeback;
    // Each part's SHA-256 is worked out from the source beside the copy.
    std::optional<PartHashes> hashes;
    if (observer.checksums())
        hashes.emplace();
    int copiedParts = 0;
    // After a failure the parts before it stay, complete and on the disk as far as it allows,
    // and so does the mark: they are no whole split. Those not known to be on the disk go.
    const auto stop = [&](RunOutcome outcome, const Failure& cause) {
        (void)writeback.finish();
        for (int k = writeback.flushed() + 1; k <= copiedParts; ++k)
            (void)folder.remove(partFileName(folder.fileName(), k));
        return failed(outcome, writeback.flushed(), cause);
    };
    qint64 offset = 0;
    qint64 known = length; // the source's length as last looked at
    for (;;) {
        // The block of this part: what one read of the part size would deliver now. Only at
        // the end of what is known is the source looked at again, in case it grew.
        if (offset >= known) {
            known = in.size();
            if (known < 0)
                return stop(ReadError, reading(in.failure()));
        }
        const qint64 block = qMin(partSize, qMax<qint64>(known - offset, 0));
        observer.blockRead(block);
        if (block == 0)
            break;
        if (observer.cancelled())
            return stop(WriteError, Failure::of(FailureKind::Interrupted, source));
        const int n = copiedParts + 1;
        if (n > MaxParts)
            return stop(WriteError,
                        Failure::of(FailureKind::InvalidValue, QString(),
                                    QStringLiteral("more than %1 parts are needed").arg(MaxParts)));
        observer.partStarting(n, total);

        const QString partName = partFileName(folder.fileName(), n);
        auto part = std::make_unique<Files::BinaryFile>();
        bool existed = false;
        // The open never truncates, so an old part of this number goes first.
        if (!part->openNew(folder, partName, &existed)) {
            if (!existed)
                return stop(WriteError, writing(part->failure()));
            if (const Status removed = folder.remove(partName); !removed)
                return stop(WriteError, removed.error());
            if (!part->openNew(folder, partName))
                return stop(WriteError, writing(part->failure()));
        }
        if (hashes)
            hashes->add(source, offset, block);
        Files::CopySide side = Files::CopySide::None;
        Failure why;
        const qint64 copied = Files::copy(in, *part, block, &side, &why);
        if (side == Files::CopySide::Write || copied < block) {
            // A part that did not get all of its bytes: a later join must not take it in.
            const QString name = part->path();
            part.reset();
            (void)folder.remove(partName);
            if (side == Files::CopySide::Write)
                return stop(WriteError, why.on(name));
            // The source failed or shrank under us.
            return stop(ReadError,
                        side == Files::CopySide::Read
                            ? why.on(source)
                            : Failure::of(FailureKind::Io, source, QStringLiteral("ended early")));
        }
        if (!writeback.add(std::move(part), block))
            return stop(WriteError, writeback.failure());
        offset += block;
        copiedParts = n;
    }
    (void)in.close(); // only read from: nothing of it is lost if the close fails
    // No script names parts that are not all on the disk.
    if (!writeback.finish())
        return stop(WriteError, writeback.failure());

    // Parts above the last of this run belong to an earlier, longer split of the same name,
    // whose first parts were just replaced; a join would append them.
    for (int k = copiedParts + 1; k <= MaxParts; ++k) {
        const QString stale = partFileName(folder.fileName(), k);
        if (folder.length(stale) < 0)
            break;
        if (const Status removed = folder.remove(stale); !removed)
            return failed(WriteError, copiedParts, removed.error());
    }

    RunResult r;
    r.parts = copiedParts;
    // What the script checks of each part: its size, and its SHA-256 where the list has it.
    QList<JoinScript::PartCheck> checks = JoinScript::sizesOnly(offset, partSize);
    if (hashes) {
        const auto hashed = hashes->finish();
        if (!hashed)
            return failed(ReadError, copiedParts, hashed.error());
        for (qsizetype k = 0; k < checks.size() && k < hashed->size(); ++k)
            checks[k].sha256Hex = hashed->at(k);
        if (const Status written = Checksums::write(source, *hashed); !written) {
            if (!written.error().is(FailureKind::RefusedName))
                return failed(WriteError, copiedParts, written.error());
            r.scriptProblem = written.error().words;
        }
    }
    const bool deleteMode = observer.deleteMode();
    const std::optional<Failure> refusal = JoinScript::refusal(source);
    if (!refusal) {
        if (const Status written = JoinScript::write(source, checks, deleteMode); !written) {
            // A script whose name did not reach the disk is not left to join the parts.
            if (written.error().step == FailureStep::Flushing)
                (void)Files::remove(joinScriptName(source));
            return failed(WriteError, copiedParts, written.error());
        }
    }
    // The names of the parts and of the script. A failed run leaves no script of its own.
    if (const Status flushed = folder.flush(); !flushed) {
        if (!refusal)
            (void)Files::remove(joinScriptName(source));
        return failed(WriteError, copiedParts, flushed.error());
    }
    // Every file of the run is on the disk: the split is whole.
    if (const Status removed = folder.remove(unfinishedMarkName(folder.fileName())); !removed)
        return failed(WriteError, copiedParts, removed.error());
    if (const Status flushed = folder.flush(); !flushed)
        return failed(WriteError, copiedParts, flushed.error());
    if (refusal)
        r.scriptProblem = JoinScript::refusalText(*refusal);
    return r;
}

} // namespace SplitEngine
