#include "split/JoinJob.h"

#include "platform/FileCalls.h"
#include "split/Checksums.h"
#include "split/JoinScript.h"
#include "split/PartLanes.h"
#include "split/PartNames.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace JoinJob
{

namespace
{
// Fewer parts than this are looked at by the run's own thread alone.
constexpr int LooksAlone = 1024;
// Parts are read in blocks of this size, this many of them in turn while they are hashed.
constexpr qsizetype BlockBytes = 1 << 20;
constexpr int HashedBlocks = 16;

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

// Where the split's part count comes from: its checksum file, else its join script, else the
// parts up to the first gap.
enum class CountFrom { Checksums, Script, Folder };

// The parts as the folder holds them, from its listing of the names that start as theirs: the
// length of each from part 1 to the highest there, -1 for one that is not there or no file.
QList<qint64> survey(const Files::Folder& folder, const QList<Files::Folder::Entry>& entries)
{
    const QString bare = folder.fileName();
    int highest = 0;
    for (const Files::Folder::Entry& e : entries) {
        const int k = partNumber(e.name, bare);
        if (k != 0 && e.type != Files::Folder::Entry::Type::Other)
            highest = qMax(highest, k);
    }
    // Each look is a system call of its own: thousands of them go faster on a few threads.
    QList<qint64> lengths(highest, -1);
    qint64* measured = lengths.data();
    const int threads = highest >= LooksAlone ? qBound(1, QThread::idealThreadCount(), 4) : 1;
    const auto measure = [&, measured](int first) {
        for (int k = first; k <= highest; k += threads)
            measured[k - 1] = folder.length(partFileName(bare, k));
    };
    std::vector<std::unique_ptr<QThread>> helpers;
    for (int t = 2; t <= threads; ++t) {
        helpers.emplace_back(QThread::create(measure, t));
        helpers.back()->start();
    }
    measure(1);
    for (const auto& helper : helpers)
        helper->wait();
    return lengths;
}

struct Judged {
    QList<PartState> states; // parts 1 to the count, then any part above it that is there
    int count = 0;
    CountFrom from = CountFrom::Folder;
};

// The one rule of which part is wrong, for the join and verify alike. A split's parts but the
// last are all of its part size and the last is no longer, so a part of another length is
// damaged, not its siblings. The part size is the script's, where the script was written for
// as many parts as there are meant to be. Else it is the length that leaves the fewest parts
// blamed, the last one counted, and of a tie the longer: a failed copy cuts parts short or
// leaves them empty, and no part of a split is empty. The highest part there is measured as
// the last, so a checksum line or script for a part that never came blames that part, not the
// one below it. Parts that neither a checksum file nor a script describe are joined as they
// are, whatever their lengths: they may not come from a split of this program.
Judged judge(const QString& target, const QList<qint64>& lengths, int listed,
             const std::optional<JoinScript::Record>& record)
{
    Judged j;
    const int there = int(lengths.size());
    if (listed >= 0) {
        j.count = listed;
        j.from = CountFrom::Checksums;
    } else if (record) {
        j.count = record->parts;
        j.from = CountFrom::Script;
    } else {
        j.count = int(std::find(lengths.cbegin(), lengths.cend(), -1) - lengths.cbegin());
    }
    const auto length = [&](int k) { return k <= there ? lengths.at(k - 1) : qint64(-1); };
    int top = 0;
    for (int k = 1; k <= qMin(j.count, there); ++k) {
        if (length(k) >= 0)
            top = k;
    }
    qint64 size = -1;
    if (record && record->parts == j.count) {
        size = record->partSize;
    } else if (top > 0) {
        QHash<qint64, int> agree;
        for (int k = 1; k < top; ++k) {
            if (length(k) > 0)
                ++agree[length(k)];
        }
        const qint64 last = length(top);
        const auto blamed = [&](qint64 candidate) {
            return top - 1 - agree.value(candidate) + (last == 0 || last > candidate ? 1 : 0);
        };
        size = last; // the only part, or every one below it empty
        for (auto it = agree.cbegin(); it != agree.cend(); ++it) {
            const int fewer = blamed(it.key()) - blamed(size);
            if (fewer < 0 || (fewer == 0 && it.key() > size))
                size = it.key();
        }
    }
    for (int k = 1; k <= qMax(j.count, there); ++k) {
        const qint64 n = length(k);
        PartState::State state = PartState::State::Ok;
        if (k > j.count) {
            if (n < 0)
                continue;
            state = PartState::State::NotListed;
        } else if (n < 0) {
            state = PartState::State::Missing;
        } else if (j.from != CountFrom::Folder &&
                   (k < top ? n != size || n == 0 : n == 0 || n > size)) {
            state = PartState::State::DamagedSize;
        }
        j.states.append({partFileName(target, k), state});
    }
    return j;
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
    auto held = std::make_shared<Files::Folder>();
    const Files::Folder& folder = *held;
    if (!held->openOf(plan.target))
        return folder.failure().on(target);
    // A part that is the target would be emptied by the join.
    const auto [device, inode] = Files::Folder::identity(plan.target);
    int sameAs = 0;
    const QString bare = folder.fileName();
    // One listing of a folder of thousands of parts serves both looks.
    const QList<Files::Folder::Entry> entries = folder.entries(bare + QLatin1Char('.'));
    for (const Files::Folder::Entry& e : entries) {
        const int k = partNumber(e.name, bare);
        if (k == 0 || e.type == Files::Folder::Entry::Type::Other || inode == 0)
            continue;
        const bool same = e.type == Files::Folder::Entry::Type::File
                              ? e.device == device && e.inode == inode
                              : folder.sameFile(e.name, plan.target);
        if (same && (sameAs == 0 || k < sameAs))
            sameAs = k;
    }
    if (sameAs != 0)
        return Failure::of(FailureKind::SameFile, partFileName(target, sameAs)).with(target);
    // The split's checksum file, where there is one: the parts must be the ones it lists.
    const auto listed = readListing(plan.target, bare);
    if (!listed)
        return listed.error();
    const QString file = checksumFileName(target);
    if (*listed && (*listed)->wrongLine != 0)
        return Failure::of(FailureKind::NoChecksumLine, file).atLine((*listed)->wrongLine);
    const QList<qint64> lengths = survey(folder, entries);
    const Judged j = judge(target, lengths, *listed ? int((*listed)->hashes.size()) : -1,
                           JoinScript::recorded(plan.target));
    // A part lost or one too many first: the set is not the split's, whatever the lengths.
    for (const PartState& p : j.states) {
        if (p.state == PartState::State::Missing)
            return Failure::of(FailureKind::ListedMissing, p.part)
                .with(j.from == CountFrom::Checksums ? file : joinScriptName(target));
        if (p.state != PartState::State::NotListed)
            continue;
        switch (j.from) {
        case CountFrom::Checksums:
            return Failure::of(FailureKind::NotListed, p.part).with(file);
        case CountFrom::Script:
            return Failure::of(FailureKind::NotOfSplit, p.part, QString::number(j.count));
        case CountFrom::Folder:
            // The parts end at a gap, and one above it shows the gap is a loss.
            return Failure::of(FailureKind::PartMissing, partFileName(target, j.count + 1))
                .with(j.states.last().part);
        }
    }
    for (const PartState& p : j.states) {
        if (p.state == PartState::State::DamagedSize)
            return Failure::of(FailureKind::DamagedSize, p.part);
    }
    plan.parts = lengths.mid(0, j.count);
    for (const qint64 length : plan.parts)
        plan.total += length;
    if (*listed)
        plan.expectedHashes = (*listed)->hashes;
    plan.targetExists = existing.isFile() || existing.isSymLink();
    plan.folder = std::move(held);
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
    Files::Folder folder;
    if (!folder.openOf(path))
        return folder.failure().on(target);
    const QList<qint64> lengths =
        survey(folder, folder.entries(folder.fileName() + QLatin1Char('.')));
    const int count = int(list.hashes.size());
    Judged j = judge(target, lengths, count, JoinScript::recorded(path));
    QList<PartState>& states = j.states;
    // Each part is read once and hashed from what was read.
    PartLanes hashes;
    Blocks blocks(HashedBlocks, BlockBytes, &hashes);
    QList<int> hashed;
    for (int k = 1; k <= count; ++k) {
        if (states.at(k - 1).state != PartState::State::Ok)
            continue;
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
    return states;
}

RunResult run(const Plan& plan, JoinEngine::Observer& observer)
{
    return JoinEngine::run(plan.target, int(plan.parts.size()), observer, plan.expectedHashes,
                           plan.folder.get(), &plan.parts);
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
