#include "platform/PathNames.h"

namespace Files
{

qsizetype nameStart(const QString& path)
{
    qsizetype start = path.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    // "\\?\C:\x" and "sub\x" name folders with backslashes; "C:x" is x in drive C's own
    // working folder. A colon elsewhere is no separator (the system refuses such a name).
    start = qMax(start, path.lastIndexOf(QLatin1Char('\\')) + 1);
    if (start == 0 && path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() &&
        path.at(0).unicode() < 128)
        start = 2;
#endif
    return start;
}

QString bareName(const QString& path)
{
    return path.mid(nameStart(path));
}

QString folderPart(const QString& path)
{
    return path.left(nameStart(path));
}

} // namespace Files
