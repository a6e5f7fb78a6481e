#pragma once
// basMain: the clock that times split and join runs.
#include <QDateTime>

namespace Clock
{

// The local date and time, to the millisecond. Every reading of the program's clock comes
// from here, so a test can set it.
QDateTime now();

// Test hook: from now on the clock starts at start and moves on by stepMs at every reading,
// so a run that reads it once at its start and once at its end lasts exactly stepMs.
void setForTests(const QDateTime& start, qint64 stepMs);
// Back to the system's clock.
void reset();

} // namespace Clock

// Seconds since local midnight, with millisecond resolution.
double ClockSeconds();
// The same for a moment already read from Clock::now(), so that one reading gives both the
// time stamp a window shows and the seconds it times with.
double ClockSeconds(const QDateTime& at);
