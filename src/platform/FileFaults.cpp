/*
 * Keeps two lists of one-shot entries, faults and actions, matched by operation and bare file
 * name. failAt() and actBefore() fill them; a file call asks hit() whether to fail and before() to
 * run an action, and an entry is removed once it fires. Entries that never fire stay until
 * reset().
 */
#include "platform/FileFaults.h"

#include "platform/PathNames.h"

#include <QList>
#include <QMutex>

#include <atomic>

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
// A run's calls come from several threads (the join reads parts ahead): the lists are
// changed under the lock, and a run without faults looks at the flags alone.
QMutex lock;
// Written only under the lock but read without it; each says whether its list has entries.
std::atomic<bool> anyArmed{false};
std::atomic<bool> anyActions{false};

// Trailing separators go first, because "out/" would otherwise give an empty name instead of
// "out".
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
    QMutexLocker locked(&lock);
    armed.append({op, bareName(file), nth});
    anyArmed = true;
}

void actBefore(Op op, const QString& file, std::function<void()> action)
{
    QMutexLocker locked(&lock);
    actions.append({op, bareName(file), std::move(action)});
    anyActions = true;
}

void reset()
{
    QMutexLocker locked(&lock);
    armed.clear();
    actions.clear();
    anyArmed = false;
    anyActions = false;
}

void before(Op op, const QString& path)
{
    if (!anyActions || path.isEmpty())
        return;
    const QString name = bareName(path);
    std::function<void()> act;
    {
        QMutexLocker locked(&lock);
        for (qsizetype i = 0; i < actions.size(); ++i) {
            if (actions.at(i).op == op && actions.at(i).name == name) {
                // Taken out before it runs, so a matching call made inside the action does not
                // start it again.
                act = actions.takeAt(i).act;
                break;
            }
        }
        anyActions = !actions.isEmpty();
    }
    // Outside the lock: the action may make file calls of its own.
    if (act)
        act();
}

bool hit(Op op, const QString& path)
{
    if (!anyArmed)
        return false;
    const QString name = bareName(path);
    QMutexLocker locked(&lock);
    for (qsizetype i = 0; i < armed.size(); ++i) {
        Armed& a = armed[i];
        const bool whole =
            (a.op == Op::ReadAll && op == Op::Read) || (a.op == Op::WriteText && op == Op::Write);
        if ((a.op != op && !whole) || a.name != name)
            continue;
        // Only the first matching entry counts a call: with nth 3, left goes 2, 1, 0 and the third
        // call fails. A second entry for the same calls starts counting after that.
        if (--a.left > 0)
            return false;
        armed.removeAt(i);
        anyArmed = !armed.isEmpty();
        return true;
    }
    return false;
}

QString simulatedCause()
{
    return QStringLiteral("simulated failure");
}

} // namespace Files::Faults
