#include "controls/ProgressRules.h"

#include "platform/NumberForms.h"

#include <cmath>

namespace Progress
{

int clampForDrawing(int value, int min, int max)
{
    if (value > max)
        return max;
    if (value < min)
        return min;
    return value;
}

int percentOf(int value, int min, int max)
{
    if (max <= min)
        return 0;
    const int v = clampForDrawing(value, min, max);
    // 64-bit differences, so a range wider than 31 bits still draws; scaling before dividing
    // keeps exact halves exact (445 of 1000 is 44.5, not 44.4999...).
    const double percent = 100.0 * double(qint64(v) - min) / double(qint64(max) - min);
    // Away from a half the nearest whole number is plain. The general format rounds on a
    // 15-digit decimal form, which can part from the value only within 1e-12 of a half; only
    // there does it decide. The bar asks this for many values of a run.
    const double below = std::floor(percent);
    if (std::fabs(percent - below - 0.5) > 1e-9)
        return int(percent - below > 0.5 ? below + 1 : below);
    return Numbers::format(percent, QStringLiteral("0")).toInt();
}

QString percentText(int value, int min, int max)
{
    return QString::number(percentOf(value, min, max)) + QLatin1Char('%');
}

bool showsPercent(int style)
{
    return style != 0 && style != 1;
}

QString captionText(int style, const QString& caption, int value, int min, int max)
{
    switch (style) {
    case 0:
        return QString();
    case 1:
        return caption;
    case 2:
        return percentText(value, min, max);
    default:
        if (caption.isEmpty())
            return percentText(value, min, max);
        return caption + QLatin1Char(' ') + percentText(value, min, max);
    }
}

int fillWidth(int value, int min, int max, int innerWidth)
{
    if (max <= min || innerWidth <= 0)
        return 0;
    const int v = clampForDrawing(value, min, max);
    return int(std::lround(double(qint64(v) - min) * innerWidth / double(qint64(max) - min)));
}

int centredLeft(int innerWidth, int textWidth)
{
    return int(std::floor((double(innerWidth) - double(textWidth)) / 2.0));
}

bool isSystemColour(int colour)
{
    return (quint32(colour) & 0x80000000u) != 0;
}

QColor resolveColour(int colour, const QPalette& palette)
{
    const quint32 c = quint32(colour);
    if (!isSystemColour(colour))
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));

    const auto active = [&palette](QPalette::ColorRole role) {
        return palette.color(QPalette::Active, role);
    };
    switch (c & 0xFF) {
    case 0:  // scroll bar
    case 10: // active border
    case 11: // inactive border
    case 15: // button face
        return active(QPalette::Button);
    case 1:  // desktop
    case 12: // application workspace
    case 16: // button shadow
        return active(QPalette::Dark);
    case 2:  // active caption
    case 13: // highlight
        return active(QPalette::Highlight);
    case 3: // inactive caption
        return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 4: // menu
        return active(QPalette::Window);
    case 5: // window (the background of text areas)
        return active(QPalette::Base);
    case 6:  // window frame
    case 21: // 3D dark shadow
        return active(QPalette::Shadow);
    case 7: // menu text
        return active(QPalette::WindowText);
    case 9:  // caption text
    case 14: // highlighted text
        return active(QPalette::HighlightedText);
    case 17: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return active(QPalette::ButtonText);
    case 19: // inactive caption text
        return palette.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: // button highlight
        return active(QPalette::Light);
    case 22: // 3D light
        return active(QPalette::Midlight);
    case 23: // tool tip text
        return active(QPalette::ToolTipText);
    case 24: // tool tip background
        return active(QPalette::ToolTipBase);
    case 8: // window text
    default:
        return active(QPalette::Text);
    }
}

} // namespace Progress
