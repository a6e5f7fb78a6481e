#include "split/RunFigures.h"

#include <limits>

namespace RunFigures
{

int progressShift(qint64 total)
{
    int shift = 0;
    while (total > std::numeric_limits<int>::max()) {
        total >>= 1;
        ++shift;
    }
    return shift;
}

int scaled(qint64 bytes, int shift)
{
    const qint64 v = bytes >> shift;
    return int(qBound(qint64(std::numeric_limits<int>::min()), v,
                      qint64(std::numeric_limits<int>::max())));
}

double elapsedSeconds(double startClock, const QDate& startDate, double finishClock,
                      const QDate& finishDate)
{
    // The clock starts again at 0 at midnight, so a run that crosses it would show a negative
    // time. Adding the whole days between the two dates gives the true duration instead.
    const qint64 days =
        startDate.isValid() && finishDate.isValid() ? startDate.daysTo(finishDate) : 0;
    return finishClock - startClock + double(days) * 86400.0;
}

} // namespace RunFigures
