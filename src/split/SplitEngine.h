#pragma once
// The file loop of a split: cuts a source into part files of a fixed size and writes the join
// script beside them. It knows no window; it reports through an Observer.
#include <QLatin1String>
#include <QString>

namespace SplitEngine
{

// Texts the window shows around a split run (and, for the statistics, a join run).
inline constexpr QLatin1String StartTimePrefix("Start Time: ");
inline constexpr QLatin1String FinishTimePrefix("Finish Time: ");
inline constexpr QLatin1String ElapsedTimePrefix("Elapsed Time: ");
inline constexpr QLatin1String ElapsedTimeSuffix(" seconds");
inline constexpr QLatin1String ProgressCaption("Splitting");
inline constexpr QLatin1String FinishedCaption("Finished Splitting");
inline constexpr QLatin1String ReadErrorText("Split Count: Read Error");
inline constexpr QLatin1String WriteErrorText("Split Count: Write Error");
// "Split Count: n of N"
QString countText(int n, int total);
// "Split Count: Finished (n Files)"
QString finishedText(int parts);

struct Observer {
    virtual ~Observer() = default;
    // The bytes of the next block of the source, before that block is copied into its part;
    // 0 once, at the end.
    virtual void blockRead(qint64 bytes) = 0;
    // Just before part n of the announced total is written.
    virtual void partStarting(int n, int total) = 0;
    // Asked once, when the join script is written.
    virtual bool deleteMode() = 0;
};

enum class Outcome { Finished, ReadError, WriteError };

struct Result {
    Outcome outcome = Outcome::Finished;
    int parts = 0; // parts written completely
    // Not empty when no script was written because the name cannot be held by a batch line;
    // the parts are complete all the same.
    QString scriptProblem;
    // A short cause of a ReadError or WriteError, for diagnostics.
    QString cause;
};

// Splits source into partFileName(source, 1..N) and writes joinScriptName(source).
// partSize must be at least 1 and give at most MaxParts parts. A source that is missing,
// cannot be opened or fails (or shrinks) while it is read is a ReadError; a part that cannot
// be deleted, opened, written or flushed, or a script that cannot be written, is a
// WriteError. After a failure the parts before remain complete and no script is written.
Result run(const QString& source, qint64 partSize, Observer& observer);

} // namespace SplitEngine
