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
struct Action {
    Op op;
    QString name;
    std::function<void()> act;
};
QList<Action> actions;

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

void actBefore(Op op, const QString& file, std::function<void()> action)
{
    actions.append({op, bareName(file), std::move(action)});
}

void reset()
{
    armed.clear();
    actions.clear();
}

void before(Op op, const QString& path)
{
    if (actions.isEmpty() || path.isEmpty())
        return;
    const QString name = bareName(path);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions.at(i).op != op || actions.at(i).name != name)
            continue;
        const std::function<void()> act = actions.takeAt(i).act;
        act();
        return;
    }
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
