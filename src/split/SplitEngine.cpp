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

namespace
{

using namespace RunFailures;

// One split, phase by phase. Each step returns false once the run has failed, with the
// result kept; the steps after it do not run.
class SplitRun
{
public:
    SplitRun(const QString& source, qint64 partSize, Observer& observer)
        : m_source(source), m_partSize(partSize), m_observer(observer)
    {
    }

    RunResult run()
    {
        if (open() && mark() && writeParts() && removeStaleParts() && writeChecksums() &&
            writeScript())
            finish();
        return m_result;
    }

private:
    bool open();
    bool mark();
    bool writeParts();
    bool removeStaleParts();
    bool writeChecksums();
    bool writeScript();
    bool finish();

    // A failure outside the parts' loop: the parts written so far stay, and so does the mark.
    bool fail(const Failure& cause)
    {
        m_result = failed(m_copiedParts, cause);
        return false;
    }
    // After a failure the parts before it stay, complete and on the disk as far as it allows,
    // and so does the mark: they are no whole split. Those not known to be on the disk go.
    bool stop(const Failure& cause)
    {
        (void)m_writeback->finish();
        for (int k = m_writeback->flushed() + 1; k <= m_copiedParts; ++k)
            (void)m_folder.remove(partFileName(m_folder.fileName(), k));
        m_result = failed(m_writeback->flushed(), cause);
        return false;
    }
    // Copies part n, block bytes from the offset, into its file.
    bool writePart(int n, qint64 block);

    const QString m_source;
    const qint64 m_partSize;
    Observer& m_observer;
    qint64 m_length = 0;
    int m_total = 0;
    Files::BinaryFile m_in;
    Files::Folder m_folder;
    // The parts are on the disk only once the writeback has been waited for; until then the
    // run has written no part completely.
    std::optional<Files::Writeback> m_writeback;
    // Each part's SHA-256 is worked out from the source beside the copy.
    std::optional<PartHashes> m_hashes;
    int m_copiedParts = 0;
    qint64 m_offset = 0;
    // What the script checks of each part: its size, and its SHA-256 where the list has it.
    QList<JoinScript::PartCheck> m_checks;
    Status m_scriptName = ok(); // whether the target's name can stand in a script
    RunResult m_result;
};

bool SplitRun::open()
{
    if (m_partSize < 1)
        return fail(Failure::of(FailureKind::InvalidValue, QString(),
                                QStringLiteral("the part size is below one byte")));
    m_length = Files::length(m_source);
    if (m_length < 0)
        return fail(Failure::of(FailureKind::Missing, m_source, QStringLiteral("does not exist")));
    m_total = SplitRules::partCount(m_length, m_partSize);
    if (!m_in.openForReading(m_source))
        return fail(reading(m_in.failure()));
    if (!m_folder.openOf(m_source))
        return fail(writing(m_folder.failure().on(m_source)));
    return true;
}

// Before the first part changes, an earlier script goes, and a mark says that a split of this
// name is under way: a run cut off by a kill or a power cut then leaves parts that neither an
// old script nor the program's join takes in. The mark goes only once every file of the run
// is on the disk.
bool SplitRun::mark()
{
    // The mark comes first: a kill between it and the removals below leaves an earlier split
    // whose parts are still whole, and parts behind a mark the join refuses, never parts that
    // the program's join takes for the earlier split's.
    Files::BinaryFile marker;
    bool existed = false;
    if (!marker.openNew(m_folder, unfinishedMarkName(m_folder.fileName()), &existed) && !existed)
        return fail(writing(marker.failure()));
    if ((marker.isOpen() && (!marker.flush() || !marker.close())))
        return fail(writing(marker.failure()));
    // The checksum file goes with the script: it would no longer fit the parts.
    for (const QString& earlier : {joinScriptName(m_source), checksumFileName(m_source)}) {
        if (Files::length(earlier) < 0)
            continue;
        if (const Status removed = Files::remove(earlier); !removed)
            return fail(removed.error());
    }
    if (const Status flushed = m_folder.flush(); !flushed)
        return fail(flushed.error());
    return true;
}

bool SplitRun::writeParts()
{
    m_writeback.emplace();
    if (m_observer.checksums())
        m_hashes.emplace();
    qint64 known = m_length; // the source's length as last looked at
    for (;;) {
        // The block of this part: what one read of the part size would deliver now. Only at
        // the end of what is known is the source looked at again, in case it grew.
        if (m_offset >= known) {
            known = m_in.size();
            if (known < 0)
                return stop(reading(m_in.failure()));
        }
        const qint64 block = qMin(m_partSize, qMax<qint64>(known - m_offset, 0));
        m_observer.blockRead(block);
        if (block == 0)
            break;
        if (m_observer.cancelled())
            return stop(Failure::of(FailureKind::Interrupted, m_source));
        const int n = m_copiedParts + 1;
        if (n > MaxParts)
            return stop(Failure::of(FailureKind::TooManyParts, QString(),
                                    QStringLiteral("more than %1 parts are needed").arg(MaxParts)));
        m_observer.partStarting(n, m_total);
        if (!writePart(n, block))
            return false;
        m_offset += block;
        m_copiedParts = n;
    }
    (void)m_in.close(); // only read from: nothing of it is lost if the close fails
    // No script names parts that are not all on the disk.
    if (!m_writeback->finish())
        return stop(m_writeback->failure());
    return true;
}

bool SplitRun::writePart(int n, qint64 block)
{
    const QString partName = partFileName(m_folder.fileName(), n);
    auto part = std::make_unique<Files::BinaryFile>();
    bool existed = false;
    // The open never truncates, so an old part of this number goes first.
    if (!part->openNew(m_folder, partName, &existed)) {
        if (!existed)
            return stop(writing(part->failure()));
        if (const Status removed = m_folder.remove(partName); !removed)
            return stop(removed.error());
        if (!part->openNew(m_folder, partName))
            return stop(writing(part->failure()));
    }
    if (m_hashes)
        m_hashes->add(m_source, m_offset, block);
    Files::CopySide side = Files::CopySide::None;
    Failure why;
    const qint64 copied = Files::copy(m_in, *part, block, &side, &why);
    if (side == Files::CopySide::Write || copied < block) {
        // A part that did not get all of its bytes: a later join must not take it in.
        const QString name = part->path();
        part.reset();
        (void)m_folder.remove(partName);
        if (side == Files::CopySide::Write)
            return stop(why.on(name));
        // The source failed or shrank under us.
        return stop(side == Files::CopySide::Read
                        ? why.on(m_source)
                        : Failure::of(FailureKind::Io, m_source, QStringLiteral("ended early")));
    }
    if (!m_writeback->add(std::move(part), block))
        return stop(m_writeback->failure());
    return true;
}

// Parts above the last of this run belong to an earlier, longer split of the same name, whose
// first parts were just replaced; a join would append them.
bool SplitRun::removeStaleParts()
{
    for (int k = m_copiedParts + 1; k <= MaxParts; ++k) {
        const QString stale = partFileName(m_folder.fileName(), k);
        if (m_folder.length(stale) < 0)
            break;
        if (const Status removed = m_folder.remove(stale); !removed)
            return fail(removed.error());
    }
    return true;
}

bool SplitRun::writeChecksums()
{
    m_result.parts = m_copiedParts;
    m_checks = JoinScript::sizesOnly(m_offset, m_partSize);
    if (!m_hashes)
        return true;
    const auto hashed = m_hashes->finish();
    if (!hashed)
        return fail(hashed.error());
    for (qsizetype k = 0; k < m_checks.size() && k < hashed->size(); ++k)
        m_checks[k].sha256Hex = hashed->at(k);
    if (const Status written = Checksums::write(m_source, *hashed); !written) {
        if (!written.error().is(FailureKind::RefusedName))
            return fail(written.error());
        m_result.scriptProblem = written.error().words;
    }
    return true;
}

bool SplitRun::writeScript()
{
    const bool deleteMode = m_observer.deleteMode();
    m_scriptName = JoinScript::nameCheck(m_source);
    if (!m_scriptName)
        return true;
    if (const Status written = JoinScript::write(m_source, m_checks, deleteMode); !written) {
        // A script whose name did not reach the disk is not left to join the parts.
        if (written.error().step == FailureStep::Flushing)
            (void)Files::remove(joinScriptName(m_source));
        return fail(written.error());
    }
    return true;
}

// The names of the parts and of the script go to the disk, and then the mark goes: the split
// is whole.
bool SplitRun::finish()
{
    // A failed run leaves no script of its own.
    if (const Status flushed = m_folder.flush(); !flushed) {
        if (m_scriptName)
            (void)Files::remove(joinScriptName(m_source));
        return fail(flushed.error());
    }
    if (const Status removed = m_folder.remove(unfinishedMarkName(m_folder.fileName())); !removed)
        return fail(removed.error());
    if (const Status flushed = m_folder.flush(); !flushed)
        return fail(flushed.error());
    if (!m_scriptName)
        m_result.scriptProblem = JoinScript::refusalText(m_scriptName.error());
    return true;
}

} // namespace

RunResult run(const QString& source, qint64 partSize, Observer& observer)
{
    return SplitRun(source, partSize, observer).run();
}

} // namespace SplitEngine
