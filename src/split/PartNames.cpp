/*
 * Builds the names beside a target by adding a suffix to its text, and reads a part's number back
 * from such a name, with 0 for no match.
 */
#include "split/PartNames.h"

#include "platform/PathNames.h"

#include <QFile>

QString partFileName(const QString& target, int k)
{
    return target + QLatin1Char('.') + QString::number(k);
}

QString joinScriptName(const QString& target)
{
    return target + QLatin1String(".bat");
}

QString checksumFileName(const QString& target)
{
    return target + QLatin1String(".sha256");
}

QString unfinishedMarkName(const QString& target)
{
    return target + QStringLiteral(".splitting");
}

bool nameFits(const QString& path)
{
    const QString name = Files::bareName(path);
#ifdef Q_OS_WIN
    // Windows counts a name in UTF-16 units.
    return name.size() <= 255;
#else
    return QFile::encodeName(name).size() <= 255;
#endif
}

int partNumber(const QString& name, const QString& bareTarget)
{
    const qsizetype start = bareTarget.size() + 1;
    // The size checks come first, so at() stays in range; at most five digits keep k within int.
    if (name.size() <= start || name.size() > start + 5 || !name.startsWith(bareTarget) ||
        name.at(start - 1) != QLatin1Char('.') || name.at(start) == QLatin1Char('0'))
        return 0;
    int k = 0;
    for (qsizetype i = start; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        k = k * 10 + (c.unicode() - u'0');
    }
    // For "a.bin" the name "a.bin.12" gives 12, while "a.bin.012" and "a.bin.40000" give 0.
    return k <= MaxParts ? k : 0;
}
