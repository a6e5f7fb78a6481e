/*
 * Readings depend on one optional state: while it is empty they come from the system, and once
 * filled they are counted on from it.
 */
#include "platform/Clock.h"

#include <optional>

namespace
{

struct SetClock {
    QDateTime next;
    qint64 stepMs = 0;
};
std::optional<SetClock> setClock;

} // namespace

namespace Clock
{

QDateTime now()
{
    if (!setClock)
        return QDateTime::currentDateTime();
    const QDateTime reading = setClock->next;
    // Moved on after the reading is taken, so the first is start itself; with stepMs 1500 the
    // second is 1.5 seconds later.
    setClock->next = reading.addMSecs(setClock->stepMs);
    return reading;
}

void setForTests(const QDateTime& start, qint64 stepMs)
{
    setClock = SetClock{start, stepMs};
}

void reset()
{
    setClock.reset();
}

} // namespace Clock

double ClockSeconds()
{
    return ClockSeconds(Clock::now());
}

double ClockSeconds(const QDateTime& at)
{
    return double(at.time().msecsSinceStartOfDay()) / 1000.0;
}
