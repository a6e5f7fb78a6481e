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

// The source is read in blocks of this size. With hashing, this many smaller ones are in turn:
// the hashing threads read each block again, best while it is still in the caches.
constexpr qsizetype BlockBytes = 1 << 20;
constexpr qsizetype HashedBlockBytes = 256 << 10;
constexpr int HashedBlocks = 16;
// Parts wait open for the disk this many at a time (fewer where the system allows few
// descriptors): one flush of their file system then covers them all, and tiny parts cost a
// few such flushes rather than one for every few hundred parts.
constexpr int PartsWaiting = 4096;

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
    // and so does the mark: they are no whole split. Those not known to be on the disk go.
    bool stop(const Failure& cause)
    {
        (void)m_writeback->finish();
        for (int k = m_writeback->flushed() + 1; k <= m_copiedParts; ++k)
            (void)m_folder.remove(partFileName(m_folder.fileName(), k));
        m_result = failed(m_writeback->flushed(), cause);
        return false;
    }
    // Opens part n, replacing an old part of that number.
    bool openPart(int n);
    // The part being written goes: it did not get all of its bytes.
    void dropPart();
    // The part being written is complete: its writeback starts.
    bool handOver();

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
    // Each part's SHA-256 is worked out beside the copy from the bytes written into it.
    std::optional<PartHashes> m_hashes;
    // While the run goes on, the mark is held open, and locked where the system has locks:
    // a second split of this name refuses to start.
    Files::BinaryFile m_marker;
    std::unique_ptr<Files::BinaryFile> m_part; // the part being written
    qint64 m_inPart = 0;                       // bytes written to it
    int m_copiedParts = 0;
    qint64 m_offset = 0;
    // What the script checks of each part: its size, and its SHA-256 where the checksum file
    // lists the parts.
    QList<JoinScript::PartCheck> m_checks;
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
    if (m_observer.checksums())
        m_hashes.emplace();
    // The source is read once, a block at a time; each part is written from the block and
    // hashed from the same bytes, so that parts and hashes agree whatever happens to the
    // source meanwhile. Hashing threads may still hold earlier blocks while the next is read.
    Blocks blocks(m_hashes ? HashedBlocks : 1, m_hashes ? HashedBlockBytes : BlockBytes,
                  m_hashes ? &*m_hashes : nullptr);
    for (;;) {
        QByteArray& block = blocks.next();
        const qint64 got = m_sourceFile.read(block.data(), block.size());
        if (got < 0) {
            dropPart();
            return stop(reading(m_sourceFile.failure()));
        }
        if (got == 0)
            break;
        for (qint64 at = 0; at < got;) {
            const qint64 n = qMin(got - at, m_partSize - m_inPart);
            m_observer.blockRead(n);
            if (!m_part) {
                if (m_observer.cancelled())
                    return stop(Failure::of(FailureKind::Interrupted, m_source));
                const int k = m_copiedParts + 1;
                if (k > MaxParts)
                    return stop(
                        Failure::of(FailureKind::TooManyParts, QString(),
                                    QStringLiteral("more than %1 parts are needed").arg(MaxParts)));
                m_observer.partStarting(k, qMax(m_total, k));
                if (!openPart(k))
                    return false;
            }
            if (!m_part->write(block.constData() + at, n)) {
                const Failure why = m_part->failure();
                dropPart();
                return stop(writing(why));
            }
            if (m_hashes)
                m_hashes->add(block, qsizetype(at), qsizetype(n));
            at += n;
            m_inPart += n;
            m_offset += n;
            if (m_inPart == m_partSize && !handOver())
                return false;
        }
    }
    // The source shrank under us: what it held at the start is not all in the parts.
    if (m_offset < m_length) {
        dropPart();
        return stop(Failure::of(FailureKind::Io, m_source, QStringLiteral("ended early"),
                                FailureStep::Reading));
    }
    if (m_part && !handOver())
        return false;
    m_observer.blockRead(0);
    (void)m_sourceFile.close(); // only read from: nothing of it is lost if the close fails
    // No script names parts that are not all on the disk.
    if (!m_writeback->finish())
        return stop(m_writeback->failure());
    return true;
}

bool SplitRun::openPart(int n)
{
    const QString partName = partFileName(m_folder.fileName(), n);
    auto part = std::make_unique<Files::BinaryFile>();
    bool existed = false;
    // The open never truncates, so an old part of this number goes first. The mark keeps
    // other runs of this program away: the part needs no lock of its own.
    if (!part->openNew(m_folder, partName, &existed, Files::BinaryFile::Locking::None)) {
        if (!existed)
            return stop(writing(part->failure()));
        if (const Status removed = m_folder.remove(partName); !removed)
            return stop(removed.error());
        if (!part->openNew(m_folder, partName, nullptr, Files::BinaryFile::Locking::None))
            return stop(writing(part->failure()));
    }
    m_part = std::move(part);
    m_inPart = 0;
    if (m_hashes)
        m_hashes->startPart();
    return true;
}

void SplitRun::dropPart()
{
    if (!m_part)
        return;
    // A part that did not get all of its bytes: a later join must not take it in.
    const QString name = m_part->fileName();
    m_part.reset();
    (void)m_folder.remove(name);
}

bool SplitRun::handOver()
{
    const qint64 length = m_inPart;
    if (!m_writeback->add(std::move(m_part), length))
        return stop(m_writeback->failure());
    m_copiedParts += 1;
    m_inPart = 0;
    return true;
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
    if (!m_hashes)
        return true;
    if (const Status written = Checksums::write(m_source, m_hashes->finish(), &m_folder);
        !written) {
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
