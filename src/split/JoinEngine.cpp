#include "split/JoinEngine.h"

#include "platform/FileCalls.h"
#include "platform/FileCopy.h"
#include "split/PartLanes.h"
#include "split/PartNames.h"
#include "split/PartReader.h"
#include "split/RunResult.h"

#include <QFileInfo>

#include <optional>

namespace JoinEngine
{

using namespace RunFailures;

namespace
{
// Small parts start their writeback a few together.
constexpr qint64 WritebackBatch = 1 << 20;
// Parts this small go through memory anyway (see Files::copy): they reach the target many in
// one write.
constexpr qint64 GatheredPart = 64 * 1024;
// Parts with checksums are read in blocks of this size, this many of them in turn: small, so
// that the hashing threads read them again while they are in the caches.
constexpr qsizetype BlockBytes = 256 << 10;
constexpr int HashedBlocks = 16;
// Parts placed by the lanes and not yet taken back wait open, up to this many (fewer where
// the system allows few descriptors).
constexpr int PartsAhead = 512;

} // namespace

QString unusableTarget(const QString& target)
{
    const QFileInfo info(target);
    if (!info.exists() || info.isFile())
        return {};
    const QString what =
        info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a pipe, a device or a socket");
    return target + QStringLiteral(" is ") + what +
           QStringLiteral(", not an ordinary file; the parts can be joined only into an ordinary "
                          "file. Remove it or choose another name.");
}

QList<qint64> probe(const QString& target)
{
    QList<qint64> lengths;
    Files::Folder folder;
    if (!folder.openOf(target))
        return lengths;
    for (int k = 1; k <= MaxParts; ++k) {
        const qint64 length = folder.length(partFileName(folder.fileName(), k));
        if (length < 0)
            break;
        lengths.append(length);
    }
    return lengths;
}

RunResult run(const QString& target, int parts, Observer& observer,
              const QList<QByteArray>& expectedHashes, const Files::Folder* in,
              const QList<qint64>* checked)
{
    parts = qBound(0, parts, MaxParts);
    if (const QString why = unusableTarget(target); !why.isEmpty())
        return failed(0, Failure::of(FailureKind::NotOrdinary, QString(), why));
    Files::Folder own;
    if (!in && !own.openOf(target))
        return failed(0, reading(own.failure().on(target)));
    const Files::Folder& folder = in ? *in : own;
    // The parts go into a new file beside the target, which takes the target's name only once
    // it is whole and on the disk: until then an existing target stays as it was, and a
    // failure (or, where the file has no name until then, a kill) leaves nothing behind. A
    // target that was there at the start, the caller asked the user about; one that appears
    // meanwhile is another program's, and stays.
    const QFileInfo there(target);
    Files::NewFile out;
    if (!out.create(folder, folder.fileName(), there.exists() || there.isSymLink()))
        return failed(0, writing(out.failure().on(target)));
    // In memory the lanes read large parts straight into the new file's pages, several at
    // once (see Files::FilePages); elsewhere the run copies them one after the other. Their places
    // need the whole length first: the caller's checked lengths, or else the parts' own as
    // they are now, which the run then holds them to. The pages go after the lanes.
    QList<qint64> measured;
    if (!checked && out.file().inMemory()) {
        for (int k = 1; k <= parts && (k == 1 || measured.last() >= 0); ++k)
            measured.append(folder.length(partFileName(folder.fileName(), k)));
        if (measured.isEmpty() || measured.last() >= 0)
            checked = &measured;
    }
    Files::FilePages pages;
    qint64 total = 0;
    for (int k = 1; checked && checked->size() >= parts && k <= parts; ++k)
        total += checked->at(k - 1);
    // Tiny parts cost the lanes more in handing over than in bytes: they go through memory.
    const bool placed = total > qint64(parts) * GatheredPart && pages.map(out.file(), total);

    // Where the parts have checksums, each part is read once (a small one ahead, a large one
    // into blocks, or each into its place) and hashed from the bytes that are written: a part
    // changed meanwhile cannot pass. Without, the copy of a large part is left to the kernel
    // where it can.
    std::optional<PartLanes> lanes;
    std::optional<Blocks> blocks;
    if (placed) {
        lanes.emplace(PartLanes::Filling{!expectedHashes.isEmpty()});
    } else if (!expectedHashes.isEmpty()) {
        lanes.emplace();
        blocks.emplace(HashedBlocks, BlockBytes, &*lanes);
    }
    const auto fail = [&](int joined, const Failure& why) {
        blocks.reset();
        lanes.reset(); // done with the new file before it goes
        out.cancel();
        return failed(joined, why);
    };
    const auto writeOut = [&](const char* data, qint64 n) { return out.file().write(data, n); };
    const auto endedEarly = [](const QString& part) {
        return Failure::of(FailureKind::Io, part, QStringLiteral("ended early"));
    };

    qint64 position = 0;
    qint64 handedOver = 0; // bytes whose writeback has been started
    int waitingFrom = 1;   // the first part whose bytes wait in memory, gathered
    int placedParts = 0;   // of those given to the lanes, given back whole, in order
    const int partsAhead = Files::openFilesAllowed(PartsAhead);
    // Takes back the parts the lanes have placed, in order, of the first given; those up to
    // part upTo are waited for. It stops at a part that failed, and says why.
    const auto takePlaced = [&](int given, int upTo) -> std::optional<Failure> {
        while (placedParts < given) {
            PartLanes::Written w;
            if (!lanes->take(placedParts, placedParts < upTo, &w))
                break;
            if (w.failed) {
                switch (w.side) {
                case Files::CopySide::Write:
                    return w.failure.on(target);
                case Files::CopySide::Read:
                    return w.failure;
                case Files::CopySide::None:
                    break;
                }
                return endedEarly(w.file->path());
            }
            (void)w.file->close(); // only read from: nothing of it is lost if it fails
            placedParts += 1;
            observer.partJoined(placedParts, parts, checked->at(placedParts - 1));
        }
        return std::nullopt;
    };
    // Small parts are read ahead, and hashed from what was read; in memory each part is read
    // into its place instead.
    PartReader reader(folder, parts, placed ? -1 : GatheredPart);
    for (int k = 1; k <= parts; ++k) {
        observer.yield();
        if (observer.cancelled()) {
            // The parts given to the lanes are done first, and counted up to any that failed.
            if (placed)
                (void)takePlaced(k - 1, k - 1);
            return fail(placed ? placedParts : k - 1,
                        Failure::of(FailureKind::Interrupted, target));
        }
        // A part that vanished is not made anew.
        PartReader::Part taken = reader.take(k);
        const QString& name = taken.path;
        if (!taken.opened)
            return fail(k - 1, reading(taken.failure));
        const qint64 length = taken.length;
        if (length < 0)
            return fail(k - 1, Failure::of(FailureKind::Missing, name, QStringLiteral("is gone")));
        // Its size was checked before the run, and may have changed since (while the user
        // was asked about the target, say).
        if (checked && k <= checked->size() && length != checked->at(k - 1))
            return fail(k - 1, Failure::of(FailureKind::DamagedSize, name));
        if (placed) {
            if (k - 1 - placedParts >= partsAhead) {
                if (const auto why = takePlaced(k - 1, k - partsAhead))
                    return fail(placedParts, *why);
            }
            lanes->fill(std::move(taken.file), pages, position, length);
            position += length;
            if (const auto why = takePlaced(k, 0))
                return fail(placedParts, *why);
            continue;
        }
        if (taken.read) {
            if (taken.got < 0)
                return fail(k - 1, reading(taken.failure));
            if (taken.got < length)
                return fail(k - 1, endedEarly(name));
            if (lanes) {
                lanes->startPart();
                lanes->add(taken.held, taken.at, qsizetype(taken.got));
            }
            // A write that fails is of the parts that waited before this one.
            if (!out.gather(taken.bytes()))
                return fail(waitingFrom - 1, writing(out.failure().on(target)));
            // Alone in memory: those before it are written.
            if (out.gathered() == length)
                waitingFrom = k;
        } else if (lanes) {
            if (!out.flushGathered())
                return fail(waitingFrom - 1, writing(out.failure().on(target)));
            Files::BinaryFile& part = *taken.file;
            switch (readPart(part, length, *blocks, &*lanes, writeOut)) {
            case PartRead::Done:
                break;
            case PartRead::ReadFailed:
                return fail(k - 1, reading(part.failure()));
            case PartRead::EndedEarly:
                return fail(k - 1, endedEarly(name));
            case PartRead::WriteFailed:
                return fail(k - 1, writing(out.file().failure().on(target)));
            }
        } else {
            if (!out.flushGathered())
                return fail(waitingFrom - 1, writing(out.failure().on(target)));
            // Copied inside the kernel, or in small pieces: a large part never sits in memory.
            Files::BinaryFile& part = *taken.file;
            Failure why;
            Files::CopySide side = Files::CopySide::None;
            const qint64 copied = Files::copy(part, out.file(), length, &side, &why);
            if (side == Files::CopySide::Write)
                return fail(k - 1, why.on(target));
            if (copied < length)
                return fail(k - 1, side == Files::CopySide::Read ? why : endedEarly(name));
        }
        if (taken.file)
            (void)taken.file->close(); // only read from: nothing of it is lost if it fails
        position += length;
        // The disk takes what is copied while the next parts are; the end waits for all.
        if (position - handedOver >= WritebackBatch || k == parts) {
            if (!out.flushGathered())
                return fail(waitingFrom - 1, writing(out.failure().on(target)));
            if (!out.file().startWriteback(handedOver, position - handedOver))
                return fail(k - 1, writing(out.file().failure().on(target)));
            handedOver = position;
        }
        observer.partJoined(k, parts, length);
    }
    if (placed) {
        if (const auto why = takePlaced(parts, parts))
            return fail(placedParts, *why);
    }
    // A part that differs from its checksum keeps the join from taking the target's name.
    if (!expectedHashes.isEmpty()) {
        const QList<QByteArray> hashed = lanes->finish();
        for (int k = 1; k <= parts && k <= expectedHashes.size(); ++k) {
            if (hashed.at(k - 1) != expectedHashes.at(k - 1))
                return fail(k - 1,
                            Failure::of(FailureKind::DamagedChecksum,
                                        folder.filePath(partFileName(folder.fileName(), k))));
        }
    }
    // Nothing is finished, and nothing deleted, before the target and its name are on the disk.
    // Once the target has its name, only the folder's flush can have failed, and says so.
    if (!out.commit())
        return fail(0,
                    out.replaced() ? out.failure().on(target) : writing(out.failure().on(target)));

    if (observer.deleteMode()) {
        observer.deletingParts();
        for (int k = 1; k <= parts; ++k) {
            if (const Status removed = folder.remove(partFileName(folder.fileName(), k)); !removed)
                return failed(parts, removed.error());
        }
        for (const QString& beside : {joinScriptName(target), checksumFileName(target)}) {
            if (Files::length(beside) < 0)
                continue;
            if (const Status removed = Files::remove(beside); !removed)
                return failed(parts, removed.error());
        }
    }
    RunResult r;
    r.parts = parts;
    return r;
}

} // namespace JoinEngine
