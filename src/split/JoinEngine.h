#pragma once
// The file loop of a join: appends the parts of a target in number order to the target and,
// when asked, deletes the parts and the join script. It knows no window.
#include <QLatin1String>
#include <QList>
#include <QString>

namespace JoinEngine
{

// Texts the window shows around a join run.
inline constexpr QLatin1String OverwriteTitle("Overwrite Warning");
inline constexpr QLatin1String ProgressCaption("Joining");
inline constexpr QLatin1String FinishedCaption("Finished Joining");
inline constexpr QLatin1String OutputExistsText("Join Count: Output File Exists");
inline constexpr QLatin1String NoInputText("Join Count: No Input Files");
inline constexpr QLatin1String ReadErrorText("Join Count: Read Error");
inline constexpr QLatin1String WriteErrorText("Join Count: Write Error");
// "Output file (T) already exists." CR "Are you sure you want to overwrite it?"
QString overwriteQuestion(const QString& target);
// "Join Count: k of N"
QString countText(int k, int total);
// "File Count: Finished (N Files)"
QString finishedText(int parts);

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

enum class Outcome { Finished, ReadError, WriteError };

struct Result {
    Outcome outcome = Outcome::Finished;
    int parts = 0; // parts appended completely
    // A short cause of a ReadError or WriteError, for diagnostics.
    QString cause;
};

// Appends parts 1..parts of target to target, which must be absent or empty (the caller asked
// the user and deleted it). A part that is gone, cannot be opened or reads short is a
// ReadError, and the target then holds the whole parts before it; a target that cannot be
// opened or written is a WriteError. Nothing is deleted after a failure. A part or the script
// that cannot be deleted afterwards is a WriteError as well, with the target complete.
Result run(const QString& target, int parts, Observer& observer);

} // namespace JoinEngine
