#include "platform/Clock.h"

#include <QTime>

double ClockSeconds()
{
    const int ms = QTime::currentTime().msecsSinceStartOfDay();
    return double(ms) / 1000.0;
}
