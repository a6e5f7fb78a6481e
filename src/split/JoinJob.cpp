#include "split/JoinJob.h"

#include "platform/FileCalls.h"
#include "split/PartNames.h"

#include <QFileInfo>

namespace JoinJob
{

Outcome<Plan> prepare(const QString& target)
{
    const QString first = partFileName(target, 1);
    if (target.isEmpty() || !Files::isOrdinaryFile(first))
        return Failure::of(FailureKind::Missing, first);
    Plan plan;
    plan.target = QFileInfo(target).absoluteFilePath();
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
        return Failure::of(FailureKind::SameFile, partFileName(target, sameAs));
    if (highest > plan.parts.size())
        return Failure::of(FailureKind::PartMissing,
                           partFileName(target, int(plan.parts.size()) + 1),
                           partFileName(target, highest));
    plan.targetExists = existing.isFile() || existing.isSymLink();
    return plan;
}

RunResult run(const Plan& plan, JoinEngine::Observer& observer)
{
    return JoinEngine::run(plan.target, int(plan.parts.size()), observer);
}

} // namespace JoinJob
