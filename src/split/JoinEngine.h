#pragma once
// The file loop of a join: appends the parts of a target in number order to the target and,
// when asked, deletes the parts and the join script. It knows no window.
#include "split/RunResult.h"

#include <QList>
#include <QString>

namespace JoinEngine
{

// Lengths of target.1, target.2, ... up to the first number that is missing, at most MaxParts.
QList<qint64> probe(const QString& target);

struct Observer {
    virtual ~Observer() = default;
    // Once per part, before the part is opened.
    virtual void yield() = 0;
    // After part k has been appended; written is its length.
    virtual void partJoined(int k, int total, qint64 written) = 0;
    // Asked once, after the last part.
    virtual bool deleteMode() = 0;
};

// Empty when target is missing or an ordinary file (or a link to one); otherwise a sentence
// for the user that says why the join cannot write there: a pipe, a device or a folder at that
// name would take the bytes elsewhere or block the join for ever.
QString unusableTarget(const QString& target);

// Appends parts 1..parts of target to target, which must be absent or empty (the caller asked
// the user and deleted it); a target that unusableTarget() refuses is a WriteError. A part that is
// gone, cannot be opened or reads short is a ReadError, and the target then holds the whole parts
// before it (or, should it not take the part back, is removed); a target that cannot be opened or
// written is a WriteError. The target and its folder entry are on the disk before the run ends or
// deletes anything; a failure found while waiting is a WriteError with no part counted. Nothing is
// deleted after a failure. A part or the script that cannot be deleted afterwards is a WriteError
// as well, with the target complete.
RunResult run(const QString& target, int parts, Observer& observer);

} // namespace JoinEngine
