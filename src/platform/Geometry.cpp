/*
 * Turns twips into whole pixels and halves a difference for centring, rounding halves to even.
 */
#include "platform/Geometry.h"

#include "platform/NumberForms.h"

namespace Geometry
{

int twipsToPixels(int twips)
{
    return int(Numbers::roundHalfEven(double(twips) / TwipsPerPixel));
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Each value rounds alone, so left + width may differ by a pixel from their sum rounded.
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

QSize twipsSize(int width, int height)
{
    return QSize(twipsToPixels(width), twipsToPixels(height));
}

int centredOffset(double difference)
{
    // Rounds before halving: 7.5 becomes 8 and gives 4; -3 gives -1.
    const long long whole = static_cast<long long>(Numbers::roundHalfEven(difference));
    return int(whole / 2); // C++ division truncates toward zero
}

} // namespace Geometry
