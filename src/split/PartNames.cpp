#include "split/PartNames.h"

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
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return QFile::encodeName(name).size() <= 255;
}
