#include "split/PartNames.h"

QString partFileName(const QString& target, int k)
{
    return target + QLatin1Char('.') + QString::number(k);
}

QString joinScriptName(const QString& target)
{
    return target + QLatin1String(".bat");
}

QString unfinishedMarkName(const QString& target)
{
    return target + QStringLiteral(".splitting");
}
