#include "platform/FileFaults.h"

#include "platform/PathNames.h"

#include <QList>

namespace Files::Faults
{

namespace
{
struct Armed {
    Op op;
    QString name;
    int left;
};
QList<Armed> armed;

QString bareName(const QString& path)
{
    QString name = path;
    while (name.size() > 1 && (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))))
        name.chop(1);
    return Files::bareName(name);
}
} // namespace

void failAt(Op op, const QString& file, int nth)
{
    armed.append({op, bareName(file), nth});
}

void reset()
{
    armed.clear();
}

bool hit(Op op, const QString& path)
{
    if (armed.isEmpty())
        return false;
    const QString name = bareName(path);
    for (qsizetype i = 0; i < armed.size(); ++i) {
        Armed& a = armed[i];
        const bool whole =
            (a.op == Op::ReadAll && op == Op::Read) || (a.op == Op::WriteText && op == Op::Write);
        if ((a.op != op && !whole) || a.name != name)
            continue;
        if (--a.left > 0)
            return false;
        armed.removeAt(i);
        return true;
    }
    return false;
}

QString simulatedCause()
{
    return QStringLiteral("simulated failure");
}

} // namespace Files::Faults
