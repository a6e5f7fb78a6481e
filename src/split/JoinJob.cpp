#include "split/JoinJob.h"

#include "platform/FileCalls.h"
#include "split/Checksums.h"
#include "split/PartHashes.h"
#include "split/PartNames.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <optional>

namespace JoinJob
{

namespace
{
// Parts are read in blocks of this size, this many of them in turn while they are hashed.
constexpr qsizetype BlockBytes = 1 << 20;
constexpr int HashedBlocks = 16;

// The length every part but the last has: the one most of them have (a damaged part is the
// odd one out), the longer one of a tie.
qint64 usualLength(const QList<qint64>& lengths)
{
    QHash<qint64, int> seen;
    for (qsizetype k = 0; k + 1 < lengths.size(); ++k)
        ++seen[lengths.at(k)];
    qint64 usual = lengths.isEmpty() ? 0 : lengths.first();
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() > usual)) {
            most = it.value();
            usual = it.key();
        }
    }
    return usual;
}

// Whether part k (from 1) of parts with these lengths has the length a split gives it.
bool lengthFits(const QList<qint64>& lengths, int k, qint64 usual)
{
    const qint64 length = lengths.at(k - 1);
    if (k < lengths.size())
        return length == usual;
    return length > 0 && length <= usual;
}

struct Listed {
    QList<QByteArray> hashes;
    int wrongLine = 0; // the first line that is no checksum line of this target's parts
};

// The checksum file's hashes, in part order; a line that names no part of the target, or not
// the next one, is a wrong line.
Outcome<std::optional<Listed>> readListing(const QString& target, const QString& bare)
{
    const QString file = checksumFileName(target);
    // Anything at the name counts: a folder or a pipe there is refused, not taken for no
    // checksum file at all.
    if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink())
        return std::optional<Listed>();
    const auto listing = Checksums::read(file);
    if (!listing)
        return listing.error();
    Listed listed;
    if (!listing->isWhole())
        listed.wrongLine = listing->wrongLines.first();
    for (qsizetype i = 0; i < listing->entries.size() && listed.wrongLine == 0; ++i) {
        if (listing->entries.at(i).name != partFileName(bare, int(i) + 1))
            listed.wrongLine = int(i) + 1;
        else
            listed.hashes.append(listing->entries.at(i).sha256Hex);
    }
    return std::optional<Listed>(listed);
}
} // namespace

Outcome<Plan> prepare(const QString& target)
{
    const QString first = partFileName(target, 1);
    if (target.isEmpty() || !Files::isOrdinaryFile(first))
        return Failure::of(FailureKind::Missing, first);
    Plan plan;
    // As given: the system resolves ".." and links in it, and a working folder's name that is
    // not valid text stays the bytes it is.
    plan.target = target;
    const QFileInfo existing(plan.target);
    // A pipe or a device there would take the bytes elsewhere or block the join for ever.
    if (!existing.isSymLink()) {
        if (const QString why = JoinEngine::unusableTarget(plan.target); !why.isEmpty())
            return Failure::of(FailureKind::NotOrdinary, target, why);
    }
    if (Files::length(unfinishedMarkName(plan.target)) >= 0)
        return Failure::of(FailureKind::Unfinished, target);
    plan.parts = JoinEngine::probe(plan.target);
    for (const qint64 length : plan.parts)
        plan.total += length;
    Files::Folder folder;
    if (!folder.openOf(plan.target))
        return folder.failure().on(target);
    // One listing of the folder: the probe stops at the first gap, and a part above it shows
    // the gap is a loss; a part that is the target would be emptied by the join.
    const auto [device, inode] = Files::Folder::identity(plan.target);
    int highest = 0;
    int sameAs = 0;
    const QString bare = folder.fileName();
    for (const Files::Folder::Entry& e : folder.entries(bare + QLatin1Char('.'))) {
        const int k = partNumber(e.name, bare);
        if (k == 0 || e.type == Files::Folder::Entry::Type::Other)
            continue;
        highest = qMax(highest, k);
        if (inode == 0 || k > plan.parts.size() || sameAs != 0)
            continue;
        const bool same = e.type == Files::Folder::Entry::Type::File
                              ? e.device == device && e.inode == inode
                              : folder.sameFile(e.name, plan.target);
        if (same)
            sameAs = k;
    }
    if (sameAs != 0)
        return Failure::of(FailureKind::SameFile, partFileName(target, sameAs)).with(target);
    if (highest > plan.parts.size())
        return Failure::of(FailureKind::PartMissing,
                           partFileName(target, int(plan.parts.size()) + 1))
            .with(partFileName(target, highest));
    // The split's checksum file, where there is one: the parts must be the ones it lists.
    const auto listed = readListing(plan.target, bare);
    if (!listed)
        return listed.error();
    if (const std::optional<Listed>& list = *listed) {
        const QString file = checksumFileName(target);
        if (list->wrongLine != 0)
            return Failure::of(FailureKind::NoChecksumLine, file).atLine(list->wrongLine);
        const int parts = int(plan.parts.size());
        const int count = int(list->hashes.size());
        if (count > parts)
            return Failure::of(FailureKind::ListedMissing, partFileName(target, parts + 1))
                .with(file);
        if (parts > count)
            return Failure::of(FailureKind::NotListed, partFileName(target, count + 1)).with(file);
        const qint64 usual = usualLength(plan.parts);
        for (int k = 1; k <= parts; ++k) {
            if (!lengthFits(plan.parts, k, usual))
                return Failure::of(FailureKind::DamagedSize, partFileName(target, k));
        }
        plan.expectedHashes = list->hashes;
    }
    plan.targetExists = existing.isFile() || existing.isSymLink();
    return plan;
}

Outcome<QList<PartState>> verify(const QString& target)
{
    const QString& path = target;
    const QString bare = Files::bareName(path);
    const auto listed = readListing(path, bare);
    if (!listed)
        return listed.error();
    if (!listed->has_value())
        return Failure::of(FailureKind::Missing, checksumFileName(target));
    const Listed& list = **listed;
    if (list.wrongLine != 0)
        return Failure::of(FailureKind::NoChecksumLine, checksumFileName(target))
            .atLine(list.wrongLine);
    const QList<qint64> present = JoinEngine::probe(path);
    const int count = int(list.hashes.size());
    QList<PartState> states;
    QList<qint64> lengths;
    for (int k = 1; k <= count; ++k) {
        const qint64 length = Files::length(partFileName(path, k));
        states.append({partFileName(target, k),
                       length < 0 ? PartState::State::Missing : PartState::State::Ok});
        lengths.append(qMax<qint64>(length, 0));
    }
    const qint64 usual = usualLength(lengths);
    // Each part is read once and hashed from what was read.
    PartHashes hashes;
    Blocks blocks(HashedBlocks, BlockBytes, &hashes);
    QList<int> hashed;
    for (int k = 1; k <= count; ++k) {
        if (states.at(k - 1).state != PartState::State::Ok)
            continue;
        if (!lengthFits(lengths, k, usual)) {
            states[k - 1].state = PartState::State::DamagedSize;
            continue;
        }
        Files::BinaryFile part;
        if (!part.openForReading(partFileName(path, k)))
            return RunFailures::reading(part.failure());
        switch (readPart(part, lengths.at(k - 1), blocks, &hashes, nullptr)) {
        case PartRead::Done:
            hashed.append(k);
            break;
        case PartRead::ReadFailed:
            return RunFailures::reading(part.failure());
        case PartRead::EndedEarly:
        case PartRead::WriteFailed:
            // Shorter now than a moment ago: not the part the list describes.
            hashed.append(k);
            states[k - 1].state = PartState::State::DamagedSize;
            break;
        }
    }
    const QList<QByteArray> results = hashes.finish();
    for (qsizetype i = 0; i < hashed.size(); ++i) {
        const int k = hashed.at(i);
        if (states.at(k - 1).state == PartState::State::Ok &&
            results.at(i) != list.hashes.at(k - 1))
            states[k - 1].state = PartState::State::DamagedChecksum;
    }
    // Parts beyond the list, up to the first gap.
    for (int k = count + 1; k <= present.size(); ++k)
        states.append({partFileName(target, k), PartState::State::NotListed});
    return states;
}

RunResult run(const Plan& plan, JoinEngine::Observer& observer)
{
    return JoinEngine::run(plan.target, int(plan.parts.size()), observer, plan.expectedHashes);
}

QString verifySummary(const QList<PartState>& states)
{
    int damaged = 0, missing = 0, notListed = 0;
    for (const PartState& p : states) {
        switch (p.state) {
        case PartState::State::Ok:
            break;
        case PartState::State::Missing:
            ++missing;
            break;
        case PartState::State::DamagedSize:
        case PartState::State::DamagedChecksum:
            ++damaged;
            break;
        case PartState::State::NotListed:
            ++notListed;
            break;
        }
    }
    const qsizetype total = states.size();
    if (damaged + missing + notListed == 0)
        return QStringLiteral("All %1 parts are ok").arg(total);
    // The first count names the whole, the others follow it.
    QStringList counts;
    const auto add = [&](int n, const char* what) {
        if (n == 0)
            return;
        counts.append(
            counts.isEmpty()
                ? QStringLiteral("%1 of %2 parts %3").arg(n).arg(total).arg(QLatin1String(what))
                : QStringLiteral("%1 %2").arg(n).arg(QLatin1String(what)));
    };
    add(damaged, "damaged");
    add(missing, "missing");
    add(notListed, "not in the checksum file");
    return counts.join(QStringLiteral(", "));
}

QList<PartState> notOkFirst(const QList<PartState>& states)
{
    QList<PartState> ordered = states;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const PartState& p) { return p.state != PartState::State::Ok; });
    return ordered;
}

QString stateText(PartState::State state)
{
    switch (state) {
    case PartState::State::Ok:
        return QStringLiteral("ok");
    case PartState::State::Missing:
        return QStringLiteral("missing");
    case PartState::State::DamagedSize:
        return QStringLiteral("damaged (size)");
    case PartState::State::DamagedChecksum:
        return QStringLiteral("damaged (checksum)");
    case PartState::State::NotListed:
        return QStringLiteral("not in the checksum file");
    }
    return QString();
}

} // namespace JoinJob
