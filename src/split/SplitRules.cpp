#include "split/SplitRules.h"

#include "platform/FileCalls.h"
#include "platform/NumberForms.h"
#include "split/PartNames.h"

#include <QDir>
#include <QRegularExpression>

#include <limits>

namespace SplitRules
{

QString trimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

int partCount(qint64 length, qint64 partSize)
{
    if (length <= 0 || partSize == 0)
        return 0;
    qint64 count = 0;
    if (partSize > 0)
        count = length / partSize + (length % partSize ? 1 : 0);
    else
        count = -(length / -partSize); // the ceiling of a negative quotient
    constexpr qint64 lowest = std::numeric_limits<int>::min();
    constexpr qint64 highest = std::numeric_limits<int>::max();
    return int(qBound(lowest, count, highest));
}

qint64 countPartSize(qint64 length, qint64 count)
{
    if (count < 1)
        return 0;
    return length / count + (length % count ? 1 : 0);
}

std::optional<qint64> usablePartSize(SplitBy by, const QString& text, qint64 length)
{
    if (by == SplitBy::Size) {
        if (const auto bytes = suffixedSize(text)) {
            if (*bytes < 1 || *bytes > MaxPartSize || partCount(length, *bytes) > MaxParts)
                return std::nullopt;
            return bytes;
        }
    }
    const auto whole = Numbers::wholeValue(text);
    if (!whole)
        return std::nullopt;
    double size = 0;
    if (by == SplitBy::Size) {
        if (*whole < 1 || *whole > double(MaxPartSize / 1024))
            return std::nullopt;
        size = *whole * 1024;
    } else if (by == SplitBy::Bytes) {
        size = *whole;
    } else {
        if (*whole < 1 || *whole > MaxParts)
            return std::nullopt;
        // The ceiling: rounded to the nearest, N parts would leave a sliver for part N + 1.
        size = double(countPartSize(length, qint64(*whole)));
    }
    if (!(size >= 1 && size <= double(MaxPartSize)))
        return std::nullopt;
    const qint64 s = qint64(size);
    if (partCount(length, s) > MaxParts)
        return std::nullopt;
    return s;
}

const QList<NamedSize>& namedSizes()
{
    // Each a little below what the medium holds, for its own file system: a CD holds
    // 737,280,000 bytes, a single-layer DVD 4,700,372,992; FAT32 no file of 4 GiB; and an
    // attachment travels as base64, a third larger, so 18000 KB fit a 25 MB limit.
    static const QList<NamedSize> sizes{
        {QStringLiteral("1440"), 1440 * 1024},
        {QStringLiteral("CD (700 MB)"), qint64(700000) * 1024},
        {QStringLiteral("DVD (4.7 GB)"), qint64(4500000) * 1024},
        {QStringLiteral("FAT32 USB stick (4 GiB - 1)"), (qint64(4) << 30) - 1},
        {QStringLiteral("E-mail (25 MB)"), qint64(18000) * 1024},
    };
    return sizes;
}

std::optional<qint64> suffixedSize(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*(KiB|MiB|GiB|kB|KB|MB|GB|k|K|m|M|g|G)(?:\\s*"
                       "-\\s*([0-9]+))?\\s*$"));
    for (const NamedSize& n : namedSizes())
        if (text == n.name)
            return n.bytes;
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString unit = m.captured(2);
    // KB, kB, MB, GB count in thousands; K, KiB and the others in 1024s.
    const bool decimal = unit.size() == 2 && unit.at(1) == QLatin1Char('B');
    const QChar letter = unit.at(0).toUpper();
    const int power = letter == QLatin1Char('K') ? 1 : letter == QLatin1Char('M') ? 2 : 3;
    double bytes = m.captured(1).toDouble();
    for (int i = 0; i < power; ++i)
        bytes *= decimal ? 1000 : 1024;
    // "4 GiB - 1": the largest file FAT32 holds.
    if (m.hasCaptured(3))
        bytes -= m.captured(3).toDouble();
    if (!(bytes >= 1 && bytes <= double(std::numeric_limits<qint64>::max() / 2)))
        return std::nullopt;
    return qint64(bytes + 0.5);
}

QString targetOfPart(const QString& name, PartOnly check)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !Numbers::isNumeric(name.mid(dot + 1)))
        return name;
    const QString target = name.left(dot);
    // notes.2023 is a file of its own unless notes.1 stands beside it.
    if (check == PartOnly::WhenPartOneExists && !Files::isOrdinaryFile(partFileName(target, 1)))
        return name;
    return target;
}

QString targetOfNamed(const QString& name)
{
    if (Files::isOrdinaryFile(partFileName(name, 1)))
        return name;
        // The checksum file's name is the target's with its extension; Windows names ignore case.
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity nameCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity nameCase = Qt::CaseSensitive;
#endif
    const QString suffix = checksumFileName(QString());
    if (name.size() > suffix.size() && name.endsWith(suffix, nameCase)) {
        const QString target = name.chopped(suffix.size());
        const QChar last = target.back();
        if (last != QLatin1Char('/') && last != QLatin1Char('\\'))
            return target;
    }
    return targetOfPart(name, PartOnly::WhenPartOneExists);
}

QString typedName(const QString& text)
{
    QString name = text;
#ifndef Q_OS_WIN
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
        name = QDir::homePath() + name.mid(1);
#endif
    return targetOfPart(name, PartOnly::WhenPartOneExists);
}

Estimates sizeEstimates(const QString& sizeText, qint64 length)
{
    Estimates e;
    const auto suffixed = suffixedSize(sizeText);
    const auto whole = suffixed ? std::nullopt : Numbers::wholeValue(sizeText);
    if (!suffixed && !whole) {
        e.usable = false;
        e.fileSize = QStringLiteral("File Size: not a size (1440, 700M, 1GiB)");
        return e;
    }
    const double size = suffixed ? double(*suffixed) : *whole * 1024;
    if (size < 1) {
        e.usable = false;
        e.fileSize = QStringLiteral("File Size: less than one byte");
        return e;
    }
    if (size > double(MaxPartSize)) {
        e.usable = false;
        e.fileSize = QStringLiteral("File Size: more than 1 PiB");
        return e;
    }
    const int count = partCount(length, qint64(size));
    e.fileCount = QStringLiteral("File Count: ") + QString::number(count);
    if (count > MaxParts) {
        e.usable = false;
        e.fileCount += QStringLiteral(", more than %1").arg(MaxParts);
    }
    // A bare number is kilobytes, as typed; a size with a unit or a name shows what it comes to.
    if (!suffixed)
        e.fileSize = QStringLiteral("File Size: ") + sizeText + QStringLiteral(" Kilobytes");
    else if (*suffixed % 1024 == 0)
        e.fileSize = QStringLiteral("File Size: %1 Kilobytes").arg(*suffixed / 1024);
    else
        e.fileSize = QStringLiteral("File Size: %1 Bytes").arg(*suffixed);
    return e;
}

Estimates countEstimates(const QString& countText, qint64 length)
{
    Estimates e;
    const auto count = Numbers::value(countText);
    if (!count || *count == 0)
        return e;
    // Where no single part size gives that many parts (a file shorter than about N x (N - 1)
    // bytes), the count the split will make is shown instead.
    QString shownCount = countText;
    if (const auto whole = Numbers::wholeValue(countText);
        whole && *whole >= 1 && length > 0 && *whole <= MaxParts) {
        const int made = partCount(length, countPartSize(length, qint64(*whole)));
        if (made != *whole)
            shownCount = QString::number(made);
    }
    e.fileCount = QStringLiteral("File Count: ") + shownCount;
    e.fileSize = QStringLiteral("File Size: ") +
                 Numbers::format(double(length) / *count / 1024, QStringLiteral("0.0")) +
                 QStringLiteral(" Kilobytes");
    return e;
}

} // namespace SplitRules
