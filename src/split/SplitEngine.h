#pragma once
// The file loop of a split: cuts a source into part files of a fixed size and writes the join
// script beside them. It knows no window; it reports through an Observer.
#include "split/RunObserver.h"
#include "split/RunResult.h"

#include <QList>
#include <QString>

namespace Files
{
class Folder;
}

namespace SplitEngine
{

using Observer = RunObserver;

// Splits source into partFileName(source, 1..N) and writes joinScriptName(source).
// partSize must be at least 1 and give at most MaxParts parts (TooManyParts). A run the
// observer cancels ends as Interrupted, cleaned up as any failure. A source that is missing,
// cannot be opened or fails (or shrinks) while it is read is a read error; a part that cannot
// be deleted, opened, written or flushed, or a script that cannot be written, is a
// write error. Before any part changes an earlier script is removed and the mark
// unfinishedMarkName(source) is made durable; it is removed only once every part, the script
// and the folder's entries are on the disk, so that the parts of a run cut off at any moment
// are refused by the join. Each part's writeback starts as it is written. After a failure the
// parts before remain complete and on the disk, the part being written and any not known to
// be on the disk are removed, no script is written and the mark stays. After a complete run
// the parts of an earlier, longer split of the same name above this run's last part are
// removed, so that no join takes them in; one that cannot be removed is a write error.
// in (may be null) is the folder of source that the caller holds open and has listed: the run
// writes there, and present (given with in) holds the numbers of the files named like parts
// that the listing found, so that the folder is not listed again for the stale ones.
RunResult run(const QString& source, qint64 partSize, Observer& observer,
              const Files::Folder* in = nullptr, const QList<int>* present = nullptr);

} // namespace SplitEngine
