#pragma once
// The batch script written beside the parts, which rejoins them with the command interpreter
// alone. It is written in code page 850 and only for names that read the same in code page 437,
// the two OEM code pages the interpreter reads it in on western machines. It names the parts
// by their bare names and first goes to its own folder. Before it deletes or copies anything
// it checks every part: that it is there and no folder, its size, and, where the split wrote
// the checksum file, its SHA-256 against that file where certutil gives one; a part that fails
// is named with the check it failed.
#include "platform/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Files
{
class Folder;
}

namespace JoinScript
{

// What the script checks of one part besides its checksum.
struct PartCheck {
    qint64 size = -1; // in bytes; below 0 when unknown, and then only its presence counts
};

// The checks for a split of length bytes into parts of partSize: every part's size.
QList<PartCheck> sizesOnly(qint64 length, qint64 partSize);

// Whether every name of the script fits a batch line safely: RefusedName when not, with the
// target as file and the reason as words.
[[nodiscard]] Status nameCheck(const QString& target);
// The sentence that tells the user that no script was written, and why.
QString refusalText(const Failure& refused);

// The script's lines, encoded, without line ends, for parts 1 to parts.size(); listed says
// that the checksum file beside them lists every part. Empty when nameCheck() fails.
QList<QByteArray> lines(const QString& target, const QList<PartCheck>& parts, bool listed,
                        bool deleteMode);

// Writes the script beside the parts (CR LF line ends, replaced only when complete); in (may
// be null) is target's folder held open by the run (see Files::writeTextLines). Fails with the
// refusal, or with the file's failure.
[[nodiscard]] Status write(const QString& target, const QList<PartCheck>& parts, bool listed,
                           bool deleteMode, const Files::Folder* in = nullptr);

// What a script this program wrote says of its split: how many parts it has and the size of
// every part but the last. Nothing when the script is not there, cannot be read or is not
// one this program writes (an edited one, or one that checks no sizes).
struct Record {
    int parts = 0;
    qint64 partSize = 0;
};
std::optional<Record> recorded(const QString& target);

} // namespace JoinScript
