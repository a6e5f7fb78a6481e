#pragma once
// basMain: the clock that times split and join runs.

// Seconds since local midnight, with millisecond resolution.
double ClockSeconds();
