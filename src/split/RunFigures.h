#pragma once
// Figures the split/join window shows about a run: byte counts brought into the progress
// bar's 32-bit range, and the elapsed time of a run.
#include <QDate>
#include <QtGlobal>

namespace RunFigures
{

// Bits by which byte counts of a run of total bytes are shifted right so that the total fits
// the bar's 32-bit Max. Shifting the total and every count alike keeps the percentage true.
int progressShift(qint64 total);
// A byte count in the bar's units.
int scaled(qint64 bytes, int shift);

// Seconds from start to finish, from the two clock readings (seconds since local midnight)
// and the dates they were taken on.
double elapsedSeconds(double startClock, const QDate& startDate, double finishClock,
                      const QDate& finishDate);

} // namespace RunFigures
