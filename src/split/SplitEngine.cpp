#include "split/SplitEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/Checksums.h"
#include "split/JoinScript.h"
#include "split/PartLanes.h"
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

// The source is read in blocks of this size, this many in turn: the threads that write and
// hash the parts read each block again, best while it is still in the caches, and several
// parts are written at once. A block is held until it is written and, later, hashed: with
// hashing, more of them keep the reads from waiting for the hashers.
constexpr qsizetype BlockBytes = 256 << 10;
constexpr int BlockCount = 64;
constexpr int HashedBlockCount = 96;
// Parts wait open for the disk this many at a time (fewer where the system allows few
// descriptors): one flush of their file system then covers them all, and tiny parts cost a
// few such flushes rather than one for every few hundred parts.
constexpr int PartsWaiting = 4096;
// The lanes open parts ahead of the writeback up to this many (fewer where the system allows
// few descriptors): enough to keep them all busy with tiny parts.
constexpr int PartsAhead = 512;

// One split, phase by phase. Each step returns false once the run has failed, with the
// result kept; the steps after it do not run.
class SplitRun
{
public:
    SplitRun(const QString& source, qint64 partSize, Observer& observer, const Files::Folder* in,
             const QList<int>* present)
        : m_source(source), m_partSize(partSize), m_observer(observer), m_in(in),
          m_folder(in ? *in : m_ownFolder), m_present(in ? present : nullptr)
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
    // and so does the mark: they are no whole split. Those not known to be on the disk go,
    // and so do those still being written. The part that failed is given where the lanes
    // gave it back.
    bool stop(const Failure& cause, PartLanes::Written failing = {});
    // Opens part n, replacing an old part of that number; on the lanes' threads.
    std::unique_ptr<Files::BinaryFile> openPart(int n, Failure* why) const;
    // The part being written has all of its bytes.
    bool endPart();
    // The parts the lanes have written, in order, start their writeback; those up to part
    // upTo are waited for.
    bool handOver(int upTo);

    const QString m_source;
    const qint64 m_partSize;
    Observer& m_observer;
    qint64 m_length = 0;
    int m_total = 0;
    Files::BinaryFile m_sourceFile;
    const Files::Folder* m_in;
    Files::Folder m_ownFolder; // where the caller holds none
    const Files::Folder& m_folder;
    const QList<int>* m_present; // the parts the caller's listing found there
    // The parts are on the disk only once the writeback has been waited for; until then the
    // run has written no part completely.
    std::optional<Files::Writeback> m_writeback;
    // The parts are written, and their SHA-256 worked out, on threads beside the reads, from
    // the bytes read.
    std::optional<PartLanes> m_lanes;
    // While the run goes on, the mark is held open, and locked where the system has locks:
    // a second split of this name refuses to start.
    Files::BinaryFile m_marker;
    bool m_inPart = false;   // whether a part is being written
    qint64 m_partBytes = 0;  // given to it
    int m_copiedParts = 0;   // with all of their bytes given to the lanes
    int m_handedParts = 0;   // to the writeback
    qint64 m_lastLength = 0; // of the last part given to the lanes; those before it are whole
    // The length of part k (from 0) of those given to the lanes.
    qint64 lengthOf(int k) const { return k + 1 == m_copiedParts ? m_lastLength : m_partSize; }
    qint64 m_offset = 0;
    // What the script checks of each part: its size, and its SHA-256 where the checksum file
    // lists the parts.
    QList<JoinScript::PartCheck> m_checks;
    bool m_hashing = false; // asked once, at the start
    bool m_listed = false;
    Status m_scriptName = ok(); // whether the target's name can stand in a script
    RunResult m_result;
};

bool SplitRun::open()
{
    if (m_partSize < 1)
        return fail(Failure::of(FailureKind::InvalidValue, QString(),
                                QStringLiteral("the part size is below one byte")));
    // In the caller's folder, the source is the one its checks saw.
    m_length = m_in ? m_in->length(m_in->fileName()) : Files::length(m_source);
    if (m_length < 0)
        return fail(Failure::of(FailureKind::Missing, m_source, QStringLiteral("does not exist")));
    m_total = SplitRules::partCount(m_length, m_partSize);
    if (!(m_in ? m_sourceFile.openForReading(*m_in, m_in->fileName())
               : m_sourceFile.openForReading(m_source)))
        return fail(reading(m_sourceFile.failure()));
    if (!m_in && !m_ownFolder.openOf(m_source))
        return fail(writing(m_ownFolder.failure().on(m_source)));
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
    const QString markName = unfinishedMarkName(m_folder.fileName());
    bool existed = false;
    if (!m_marker.openNew(m_folder, markName, &existed)) {
        if (!existed)
            return fail(writing(m_marker.failure()));
        // The mark of a split cut off earlier is taken over; one held open is another run's.
        if (!m_marker.openExisting(m_folder, markName)) {
            if (m_marker.failure().is(FailureKind::InUse))
                return fail(writing(Failure::of(FailureKind::SplitUnderWay, m_source)));
            return fail(writing(m_marker.failure()));
        }
    } else if (!m_marker.flush()) {
        return fail(writing(m_marker.failure()));
    }
    // The checksum file goes with the script: it would no longer fit the parts.
    const QString bare = m_folder.fileName();
    for (const QString& earlier : {joinScriptName(bare), checksumFileName(bare)}) {
        if (m_folder.length(earlier) < 0)
            continue;
        if (const Status removed = m_folder.remove(earlier); !removed)
            return fail(removed.error());
    }
    if (const Status flushed = m_folder.flush(); !flushed)
        return fail(flushed.error());
    return true;
}

bool SplitRun::writeParts()
{
    m_writeback.emplace(PartsWaiting);
    m_hashing = m_observer.checksums();
    m_lanes.emplace(m_hashing, [this](int part, Failure* why) { return openPart(part + 1, why); });
    m_lanes->whileWaiting([this] { m_observer.yield(); });
    const int partsAhead = Files::openFilesAllowed(PartsAhead);
    // The source is read once, a block at a time; each part is written from the block and
    // hashed from the same bytes, so that parts and hashes agree whatever happens to the
    // source meanwhile. The lanes may still hold earlier blocks while the next is read.
    Blocks blocks(m_hashing ? HashedBlockCount : BlockCount, BlockBytes, &*m_lanes);
    for (;;) {
        QByteArray& block = blocks.next();
        const qint64 got = m_sourceFile.read(block.data(), block.size());
        if (got < 0)
            return stop(reading(m_sourceFile.failure()));
        if (got == 0)
            break;
        for (qint64 at = 0; at < got;) {
            const qint64 n = qMin(got - at, m_partSize - m_partBytes);
            m_observer.blockRead(n);
            if (!m_inPart) {
                if (m_observer.cancelled())
                    return stop(Failure::of(FailureKind::Interrupted, m_source));
                const int k = m_copiedParts + 1;
                if (k > MaxParts)
                    return stop(
                        Failure::of(FailureKind::TooManyParts, QString(),
                                    QStringLiteral("more than %1 parts are needed").arg(MaxParts)));
                if (k - 1 - m_handedParts >= partsAhead && !handOver(k - partsAhead))
                    return false;
                m_observer.partStarting(k, qMax(m_total, k));
                m_lanes->startPart();
                m_inPart = true;
            }
            m_lanes->add(block, qsizetype(at), qsizetype(n));
            at += n;
            m_partBytes += n;
            m_offset += n;
            if (m_partBytes == m_partSize && !endPart())
                return false;
        }
    }
    // The source shrank under us: what it held at the start is not all in the parts.
    if (m_offset < m_length)
        return stop(Failure::of(FailureKind::Io, m_source, QStringLiteral("ended early"),
                                FailureStep::Reading));
    if (m_inPart && !endPart())
        return false;
    m_observer.blockRead(0);
    (void)m_sourceFile.close(); // only read from: nothing of it is lost if the close fails
    // No script names parts that are not all on the disk.
    if (!handOver(m_copiedParts))
        return false;
    if (!m_writeback->finish())
        return stop(m_writeback->failure());
    return true;
}

std::unique_ptr<Files::BinaryFile> SplitRun::openPart(int n, Failure* why) const
{
    const QString partName = partFileName(m_folder.fileName(), n);
    auto part = std::make_unique<Files::BinaryFile>();
    bool existed = false;
    // The open never truncates, so an old part of this number goes first. The mark keeps
    // other runs of this program away: the part needs no lock of its own.
    if (!part->openNew(m_folder, partName, &existed, Files::BinaryFile::Locking::None)) {
        if (!existed) {
            *why = writing(part->failure());
            return nullptr;
        }
        if (const Status removed = m_folder.remove(partName); !removed) {
            *why = removed.error();
            return nullptr;
        }
        if (!part->openNew(m_folder, partName, nullptr, Files::BinaryFile::Locking::None)) {
            *why = writing(part->failure());
            return nullptr;
        }
    }
    return part;
}

bool SplitRun::endPart()
{
    m_lanes->endPart();
    m_lastLength = m_partBytes;
    m_copiedParts += 1;
    m_inPart = false;
    m_partBytes = 0;
    return handOver(0);
}

bool SplitRun::handOver(int upTo)
{
    while (m_handedParts < m_copiedParts) {
        PartLanes::Written w;
        if (!m_lanes->take(m_handedParts, m_handedParts < upTo, &w))
            return true;
        if (w.failed) {
            // A failed open says why in full; a write, of its file.
            const Failure why = w.file ? writing(w.failure) : w.failure;
            return stop(why, std::move(w));
        }
        const bool added = m_writeback->add(std::move(w.file), lengthOf(m_handedParts));
        m_handedParts += 1;
        if (!added)
            return stop(m_writeback->failure());
    }
    return true;
}

bool SplitRun::stop(const Failure& cause, PartLanes::Written failing)
{
    // The lanes finish what they were given. The parts that had all of their bytes go on to
    // the writeback, in order, up to the first that failed; the others of this run go.
    QList<int> dropped;
    if (failing.file)
        dropped.append(m_handedParts + 1);
    failing.file.reset();
    if (m_lanes) {
        (void)m_lanes->finish();
        const int started = m_copiedParts + (m_inPart ? 1 : 0);
        bool keeping = !failing.failed;
        for (int k = m_handedParts + (failing.failed ? 1 : 0); k < started; ++k) {
            PartLanes::Written w;
            if (!m_lanes->take(k, false, &w))
                continue;
            if (keeping && k < m_copiedParts && !w.failed) {
                keeping = m_writeback->add(std::move(w.file), lengthOf(k));
                m_handedParts += 1;
                continue;
            }
            keeping = false;
            if (w.file)
                dropped.append(k + 1);
        }
        m_lanes.reset(); // closes the files it still held
    }
    if (m_writeback)
        (void)m_writeback->finish();
    const int kept = m_writeback ? m_writeback->flushed() : 0;
    const QString bare = m_folder.fileName();
    for (int k = kept + 1; k <= m_handedParts; ++k)
        (void)m_folder.remove(partFileName(bare, k));
    for (const int k : dropped)
        (void)m_folder.remove(partFileName(bare, k));
    m_result = failed(kept, cause);
    return false;
}

// Parts above the last of this run belong to an earlier, longer split of the same name, whose
// first parts were just replaced; a join would append them, or refuse a gap below them. One
// listing of the folder finds them all, gaps or not: the caller's, made before the run, or one
// now. The checksum file and the script, written into this folder, remove the leftovers that
// listing noted, without listing it again.
bool SplitRun::removeStaleParts()
{
    const QString bare = m_folder.fileName();
    if (m_present) {
        for (const int k : *m_present) {
            if (k <= m_copiedParts)
                continue;
            // Gone meanwhile is gone all the same.
            if (const Status removed = m_folder.remove(partFileName(bare, k));
                !removed && !removed.error().is(FailureKind::Missing))
                return fail(removed.error());
        }
        return true;
    }
    for (const Files::Folder::Entry& e : m_folder.entries(bare + QLatin1Char('.'))) {
        if (partNumber(e.name, bare) <= m_copiedParts ||
            e.type == Files::Folder::Entry::Type::Other)
            continue;
        if (const Status removed = m_folder.remove(e.name); !removed)
            return fail(removed.error());
    }
    return true;
}

bool SplitRun::writeChecksums()
{
    m_result.parts = m_copiedParts;
    m_checks = JoinScript::sizesOnly(m_offset, m_partSize);
    const QList<QByteArray> hashes = m_lanes->finish();
    if (!m_hashing)
        return true;
    if (const Status written = Checksums::write(m_source, hashes, &m_folder); !written) {
        if (!written.error().is(FailureKind::RefusedName))
            return fail(written.error());
        m_result.scriptProblem = written.error().words;
        return true;
    }
    m_listed = true;
    return true;
}

bool SplitRun::writeScript()
{
    const bool deleteMode = m_observer.deleteMode();
    m_scriptName = JoinScript::nameCheck(m_source);
    if (!m_scriptName)
        return true;
    if (const Status written =
            JoinScript::write(m_source, m_checks, m_listed, deleteMode, &m_folder);
        !written) {
        // A script whose name did not reach the disk is not left to join the parts.
        if (written.error().step == FailureStep::Flushing)
            (void)m_folder.remove(joinScriptName(m_folder.fileName()));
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
            (void)m_folder.remove(joinScriptName(m_folder.fileName()));
        return fail(flushed.error());
    }
    // The mark goes while it is still held, so that no other split takes it over meanwhile.
    const Status removed = m_folder.remove(unfinishedMarkName(m_folder.fileName()));
    (void)m_marker.close(); // nothing was written to it
    if (!removed)
        return fail(removed.error());
    if (const Status flushed = m_folder.flush(); !flushed)
        return fail(flushed.error());
    if (!m_scriptName)
        m_result.scriptProblem = JoinScript::refusalText(m_scriptName.error());
    return true;
}

} // namespace

RunResult run(const QString& source, qint64 partSize, Observer& observer, const Files::Folder* in,
              const QList<int>* present)
{
    return SplitRun(source, partSize, observer, in, present).run();
}

} // namespace SplitEngine
