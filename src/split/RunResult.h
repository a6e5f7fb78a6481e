#pragma once
// How a split or a join run ended, for whoever shows it. Plain data: no window text here.
#include "platform/Failure.h"

#include <QString>

#include <optional>

struct RunResult {
    int parts = 0; // parts written (split) or appended (join) completely
    // What failed; empty after a finished run.
    std::optional<Failure> failure;
    // Split only: not empty when no join script was written because the target's name cannot
    // stand in one; the parts are complete all the same.
    QString scriptProblem;

    bool finished() const { return !failure; }
    // A run that failed on the side that reads: the source or a part.
    bool readError() const;
    // A run the user stopped.
    bool interrupted() const { return failure && failure->is(FailureKind::Interrupted); }
};

// The helpers of the engines: a failed run, and a failure while reading or writing.
namespace RunFailures
{
// Which side of a run a failure is on: what the program was doing, or for a failure the run
// found itself, what it found. A source or a part that is gone, short or damaged is the
// reading side's; a target that is no ordinary file, or a source that needs more parts than a
// join takes, the writing side's.
inline bool onReadingSide(const Failure& f)
{
    switch (f.step) {
    case FailureStep::Reading:
    case FailureStep::Measuring:
        return true;
    case FailureStep::Opening:
    case FailureStep::Creating:
    case FailureStep::Reserving:
    case FailureStep::Writing:
    case FailureStep::Removing:
    case FailureStep::Flushing:
        return false;
    case FailureStep::None:
        break;
    }
    return !f.is(FailureKind::NotOrdinary) && !f.is(FailureKind::TooManyParts) &&
           !f.is(FailureKind::Interrupted);
}
inline RunResult failed(int parts, const Failure& failure)
{
    RunResult r;
    r.parts = parts;
    r.failure = failure;
    return r;
}
inline Failure reading(Failure f)
{
    return f.during(FailureStep::Reading);
}
inline Failure writing(Failure f)
{
    return f.during(FailureStep::Writing);
}
} // namespace RunFailures

inline bool RunResult::readError() const
{
    return failure && RunFailures::onReadingSide(*failure);
}
