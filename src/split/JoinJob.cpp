#include "split/JoinJob.h"

#include "platform/FileCalls.h"
#include "split/PartNames.h"

#include <QDir>
#include <QFileInfo>

namespace JoinJob
{

namespace
{
// The highest number k for which target.k is in the folder, from one listing of it.
int highestPart(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QLatin1Char('.');
    int highest = 0;
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QStringView digits = QStringView(name).mid(prefix.size());
        if (digits.isEmpty() || digits.startsWith(u'0') || digits.size() > 5)
            continue;
        bool number = true;
        for (const QChar c : digits)
            number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (number)
            highest = qMax(highest, int(digits.toInt()));
    }
    return qMin(highest, MaxParts);
}
} // namespace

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
    Files::Folder folder;
    if (!folder.openOf(plan.target))
        return folder.failure().on(target);
    for (int k = 1; k <= plan.parts.size(); ++k) {
        const QString part = partFileName(folder.fileName(), k);
        if (folder.sameFile(part, plan.target))
            return Failure::of(FailureKind::SameFile, partFileName(target, k));
        plan.total += plan.parts.at(k - 1);
    }
    // The probe stops at the first gap; a part above it shows the gap is a loss.
    if (const int highest = highestPart(plan.target); highest > plan.parts.size())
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
