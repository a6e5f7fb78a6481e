#pragma once
// How a split or a join run ended, for whoever shows it. Plain data: no window text here.
#include <QString>

enum class RunOutcome { Finished, ReadError, WriteError };

struct RunResult {
    RunOutcome outcome = RunOutcome::Finished;
    int parts = 0; // parts written (split) or appended (join) completely
    // Why a ReadError or WriteError happened, naming the file: "No space left on device while
    // writing report.zip.7". Empty after a finished run.
    QString cause;
    // Split only: not empty when no join script was written because the target's name cannot
    // stand in one; the parts are complete all the same.
    QString scriptProblem;

    bool finished() const { return outcome == RunOutcome::Finished; }
    static RunResult failure(RunOutcome outcome, int parts, const QString& cause)
    {
        RunResult r;
        r.outcome = outcome;
        r.parts = parts;
        r.cause = cause;
        return r;
    }
    // The causes of a failed read or write, naming the file.
    static QString reading(const QString& why, const QString& file)
    {
        return why + QStringLiteral(" while reading ") + file;
    }
    static QString writing(const QString& why, const QString& file)
    {
        return why + QStringLiteral(" while writing ") + file;
    }
};
