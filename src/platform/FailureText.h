#pragma once
// The detail both front ends show under their own words for a failure: the system's cause and
// what the program was doing to which file ("No space left on device while writing a.bin.7").
#include "platform/Failure.h"

inline QString failureDetail(const Failure& f)
{
    // A part that fails a check of its checksum file: which part, and which check.
    if (f.is(FailureKind::Damaged))
        return f.file + QStringLiteral(" is damaged (") + f.words + QLatin1Char(')');
    QString step;
    switch (f.step) {
    case FailureStep::Opening:
        step = QStringLiteral(" while opening ");
        break;
    case FailureStep::Reading:
        step = QStringLiteral(" while reading ");
        break;
    case FailureStep::Writing:
        step = QStringLiteral(" while writing ");
        break;
    case FailureStep::Removing:
        step = QStringLiteral(" while removing ");
        break;
    case FailureStep::Flushing:
        step = QStringLiteral(" while flushing the folder of ");
        break;
    case FailureStep::None:
        if (f.words.isEmpty())
            return f.file;
        return f.file.isEmpty() ? f.words : f.file + QStringLiteral(": ") + f.words;
    }
    return f.words + step + f.file;
}
