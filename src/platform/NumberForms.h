#pragma once
// Number and date forms shown to the user or read from what the user typed.
#include <QDateTime>
#include <QString>

#include <optional>

namespace Numbers
{

// Numeric text: optional blanks, an optional sign, digits with at most one decimal point
// (at least one digit), an optional exponent (E, optional sign, digits), optional blanks.
// No thousands separators, currency or hexadecimal forms.
bool isNumeric(const QString& text);
// The value of numeric text; empty for anything else.
std::optional<double> value(const QString& text);
// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double x);
// The whole value of numeric text (halves to even); empty for text that is not numeric.
std::optional<double> wholeValue(const QString& text);

// The patterns "0", "0.0" and "#.00": rounded half away from zero on the decimal digits
// (12.345 gives 12.35), the locale's decimal separator, and "#" printing no lone zero.
QString format(double x, const QString& pattern);

// The general date form: the locale's short date, a blank, the long time (without a zone).
QString generalDate(const QDateTime& when);

} // namespace Numbers
