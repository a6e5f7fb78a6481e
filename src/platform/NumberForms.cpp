#include "platform/NumberForms.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace Numbers
{

namespace
{
const QRegularExpression& numericPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)? *$"));
    return re;
}

// Rounds |x| to the given decimals, half away from zero, on its 15-digit decimal form, so a
// value such as 12.345 rounds as it reads rather than as its binary neighbour 12.3449999...
QString fixedDigits(double x, int decimals)
{
    const QString sci = QString::number(std::fabs(x), 'e', 14); // d.dddddddddddddde+XX
    const int e = sci.indexOf(QLatin1Char('e'));
    QString mantissa = sci.left(e);
    mantissa.remove(QLatin1Char('.'));
    const int exponent = sci.mid(e + 1).toInt();
    // digits[i] has the place value 10^(exponent - i); pad so every needed place exists.
    int pointAt = exponent + 1; // digits before the decimal point
    QString digits = mantissa;
    if (pointAt <= 0) {
        digits.prepend(QString(1 - pointAt, QLatin1Char('0')));
        pointAt = 1;
    }
    if (digits.size() < pointAt + decimals + 1)
        digits.append(QString(pointAt + decimals + 1 - digits.size(), QLatin1Char('0')));
    const bool roundUp = digits.at(pointAt + decimals) >= QLatin1Char('5');
    digits.truncate(pointAt + decimals);
    if (roundUp) {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits.at(i) == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            digits.prepend(QLatin1Char('1'));
            ++pointAt;
        }
    }
    QString integer = digits.left(pointAt);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    return decimals > 0 ? integer + QLatin1Char('.') + digits.mid(pointAt) : integer;
}
} // namespace

bool isNumeric(const QString& text)
{
    return numericPattern().match(text).hasMatch();
}

std::optional<double> value(const QString& text)
{
    if (!isNumeric(text))
        return std::nullopt;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double roundHalfEven(double x)
{
    return std::nearbyint(x); // the default rounding mode is to nearest, ties to even
}

std::optional<double> wholeValue(const QString& text)
{
    const auto v = value(text);
    if (!v)
        return std::nullopt;
    return roundHalfEven(*v);
}

QString format(double x, const QString& pattern)
{
    const int dot = pattern.indexOf(QLatin1Char('.'));
    const int decimals = dot < 0 ? 0 : int(pattern.size() - dot - 1);
    const bool optionalInteger = pattern.startsWith(QLatin1Char('#'));
    QString digits = fixedDigits(x, decimals);
    const bool negative = x < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (optionalInteger && digits.startsWith(QLatin1String("0")))
        digits.remove(0, 1);
    if (decimals > 0)
        digits.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return negative ? QLatin1Char('-') + digits : digits;
}

QString generalDate(const QDateTime& when)
{
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long form carries a time-zone name; the general date has none.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat.trimmed());
}

} // namespace Numbers
