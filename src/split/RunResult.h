#pragma once
// How a split or a join run ended, for whoever shows it. Plain data: no window text here.
#include "platform/Failure.h"
#include "platform/FailureText.h"

#include <QString>

#include <optional>

enum class RunOutcome { Finished, ReadError, WriteError };

struct RunResult {
    RunOutcome outcome = RunOutcome::Finished;
    int parts = 0; // parts written (split) or appended (join) completely
    // What failed, for the callers to branch on; empty after a finished run.
    std::optional<Failure> failure;
    // The detail of the failure as both front ends show it, naming the file: "No space left on
    // device while writing report.zip.7". Empty after a finished run.
    QString cause;
    // Split only: not empty when no join script was written because the target's name cannot
    // stand in one; the parts are complete all the same.
    QString scriptProblem;

    bool finished() const { return outcome == RunOutcome::Finished; }
    static RunResult failed(RunOutcome outcome, int parts, const Failure& failure)
    {
        RunResult r;
        r.outcome = outcome;
        r.parts = parts;
        r.failure = failure;
        r.cause = failureDetail(failure);
        return r;
    }
};

// The helpers of the engines: a failed run, and a failure while reading or writing.
namespace RunFailures
{
inline RunResult failed(RunOutcome outcome, int parts, const Failure& failure)
{
    return RunResult::failed(outcome, parts, failure);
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
