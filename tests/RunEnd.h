#pragma once
// How a split or a join run ended, as one value a test compares and prints.
#include "platform/FailureText.h"
#include "split/RunResult.h"

enum class RunEnd { Finished, ReadError, WriteError, Interrupted };

inline RunEnd runEnd(const RunResult& r)
{
    if (r.finished())
        return RunEnd::Finished;
    if (r.interrupted())
        return RunEnd::Interrupted;
    return r.readError() ? RunEnd::ReadError : RunEnd::WriteError;
}

// The cause as both front ends show it under their read or write error.
inline QString causeOf(const RunResult& r)
{
    return r.failure ? failureDetail(*r.failure) : QString();
}
