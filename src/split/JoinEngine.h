#pragma once
// The file loop of a join: appends the parts of a target in number order to the target and,
// when asked, deletes the parts and the join script. It knows no window.
#include "split/RunObserver.h"
#include "split/RunResult.h"

#include <QList>
#include <QString>

namespace Files
{
class Folder;
}

namespace JoinEngine
{

// Lengths of target.1, target.2, ... up to the first number that is missing, at most MaxParts.
QList<qint64> probe(const QString& target);

using Observer = RunObserver;

// Empty when target is missing or an ordinary file (or a link to one); otherwise a sentence
// for the user that says why the join cannot write there: a pipe, a device or a folder at that
// name would take the bytes elsewhere or block the join for ever.
QString unusableTarget(const QString& target);

// Joins parts 1..parts of target into a new file beside it, which takes the target's name
// (replacing a file there at the start: the caller asked the user) only once it is whole and
// on the disk; a file that appears at a name that was free at the start is another program's,
// and the join fails with kind Exists, leaving it alone; a target that unusableTarget()
// refuses is a write error. A part that is gone, cannot be opened or reads short is a read
// error; a new file that cannot be made or written is a write error. After any failure the
// new file is removed, an existing target is as it was and
// nothing is deleted; a failure found while waiting for the disk counts no part. A part or the
// script that cannot be deleted afterwards is a write error as well, with the target complete.
// A run the observer cancels ends as Interrupted, cleaned up as any failure.
// With expectedHashes (one a part), each part's SHA-256 is worked out as it is copied, and a
// part whose hash differs is a read error of kind DamagedChecksum, found before the
// new file takes the target's name.
// in (may be null) is the folder of target that the caller holds open, where it found the
// parts: they are joined from there, and the target made there. checked (may be null) holds
// each part's length as the caller checked it; a part of another length when it is opened has
// changed since, and is a read error of kind DamagedSize. Without it, a join into a folder in
// memory measures the parts first (it places them in the new file by their lengths) and holds
// them to that.
RunResult run(const QString& target, int parts, Observer& observer,
              const QList<QByteArray>& expectedHashes = {}, const Files::Folder* in = nullptr,
              const QList<qint64>* checked = nullptr);

} // namespace JoinEngine
