/*
 * Converts twips to whole pixels and centres windows by working in twips until the last step.
 */
#include "platform/ui/Geometry.h"

#include "platform/NumberForms.h"

namespace Geometry
{

int twipsToPixels(int twips)
{
    return int(Numbers::roundHalfEven(double(twips) / TwipsPerPixel));
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Each value is rounded alone, so edges can shift: left 7 and width 7 both give 0, though 14
    // twips give 1.
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

QSize twipsSize(int width, int height)
{
    return QSize(twipsToPixels(width), twipsToPixels(height));
}

int centredOffset(double difference)
{
    const long long whole = static_cast<long long>(Numbers::roundHalfEven(difference));
    return int(whole / 2); // C++ division truncates toward zero
}

QPoint centredPosition(const QRect& screen, const QSize& window)
{
    // 301 spare pixels are 4515 twips, halved to 2257, which gives 150 pixels; a window larger
    // than the screen gets a negative offset.
    const int left = centredOffset(double(screen.width() - window.width()) * TwipsPerPixel);
    const int top = centredOffset(double(screen.height() - window.height()) * TwipsPerPixel);
    return screen.topLeft() + QPoint(twipsToPixels(left), twipsToPixels(top));
}

} // namespace Geometry
