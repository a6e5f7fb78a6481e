#pragma once
// The progress bar's rules that need no window: what the caption says, how far the bar fills,
// and how a stored colour becomes a real one.
#include <QColor>
#include <QPalette>
#include <QString>

namespace Progress
{

// The value as drawn: Max is tested first, so with Max below Min everything draws at Max.
int clampForDrawing(int value, int min, int max);

// The percentage of an (unclamped) value: rounded half away from zero, plain digits, then "%".
// Max at or below Min has no range to fill, so such a bar counts as empty: "0%".
QString percentText(int value, int min, int max);
// The same percentage as a number.
int percentOf(int value, int min, int max);
// Whether a caption of this style shows the percentage; its other part is fixed.
bool showsPercent(int style);

// Style 0 shows nothing, 1 the caption, 2 the percentage alone, any other style the caption,
// a blank and the percentage (the percentage alone for an empty caption).
QString captionText(int style, const QString& caption, int value, int min, int max);

// Pixels of a bar innerWidth wide that the fill covers for this (unclamped) value.
int fillWidth(int value, int min, int max, int innerWidth);

// Left edge of a text centred on the bar; negative when the text is the wider.
int centredLeft(int innerWidth, int textWidth);

// Colours are 0x00BBGGRR. With bit 31 set the low byte names a system colour, taken from the
// palette: 5 window (Base), 8 window text (Text), 15 button face (Button), 18 button text
// (ButtonText) and the others listed in the source; an unknown index gives window text.
QColor resolveColour(int colour, const QPalette& palette);
bool isSystemColour(int colour);

// Stored colour values: 0x00BBGGRR with the top bit for system colours.
inline constexpr int ButtonFace = int(0x8000000Fu);
inline constexpr int ButtonText = int(0x80000012u);
inline constexpr int Blue = 0xFF0000;

} // namespace Progress
