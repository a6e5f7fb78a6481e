#pragma once
// The rules before a join that the window and the command line share: which parts there are,
// whether they can be joined, and whether the target is there already. The caller answers
// that question (the window asks, the command line needs --overwrite) and then runs the plan.
#include "platform/Failure.h"
#include "split/JoinEngine.h"
#include "split/RunResult.h"

#include <QList>
#include <QString>

namespace JoinJob
{

struct Plan {
    QString target; // absolute: the run keeps to the files the name meant when it started
    QList<qint64> parts;
    qint64 total = 0;
    bool targetExists = false; // an ordinary file (or a link) is at the target's name
};

// The checks before anything is written, in this order: part 1 is there (Missing, naming
// it); the target is no folder, pipe or device (NotOrdinary); no split of this name was cut
// off (Unfinished); no part is the target itself or a link to it (SameFile); no part above a
// gap proves a part lost (PartMissing, the cause naming the highest part there).
Outcome<Plan> prepare(const QString& target);

// Joins the plan's parts (see JoinEngine::run).
RunResult run(const Plan& plan, JoinEngine::Observer& observer);

} // namespace JoinJob
