#pragma once
// The faces the windows ask for, with the nearest installed face standing in where the
// machine lacks them.
#include <QFont>

namespace WindowFonts
{

// Times New Roman at the given size, or a metric-compatible serif face.
QFont timesNewRoman(double pointSize);
// Arial at the given size, or a metric-compatible sans-serif face.
QFont arial(double pointSize);
// MS Sans Serif at the given size, or the closest sans-serif face installed.
QFont msSansSerif(double pointSize);

} // namespace WindowFonts
