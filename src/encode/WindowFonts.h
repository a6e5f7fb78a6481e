#pragma once
// The faces the encode windows ask for, with the nearest installed face standing in
// where the machine lacks them.
#include <QFont>

namespace WindowFonts
{

// Times New Roman at the given size, or a metric-compatible serif face.
QFont timesNewRoman(double pointSize);
// Arial at the given size, or a metric-compatible sans-serif face.
QFont arial(double pointSize);

} // namespace WindowFonts
