#pragma once
// Window geometry: twips (1/1440 inch) become logical pixels at 15 twips each, and Qt's
// high-DPI scaling turns those into device pixels.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace Geometry
{

inline constexpr int TwipsPerPixel = 15;

int twipsToPixels(int twips);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);

// The centring rule: the difference (screen minus window) rounded to a whole number with
// halves to even, then halved with truncation toward zero (301 -> 150, -301 -> -150).
int centredOffset(double difference);
// Where a window of the given size stands when centred on the screen by that rule. The rule is
// stated in twips; the sizes go there and back so halves fall where they should.
QPoint centredPosition(const QRect& screen, const QSize& window);

} // namespace Geometry
