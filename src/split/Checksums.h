#pragma once
// FILE.sha256 beside the parts: one line a part, exactly as sha256sum writes it (64 lowercase
// hex digits, two blanks, the part's bare name, LF), so that sha256sum -c, shasum -a 256 -c and
// archivers check the parts. A name that holds a backslash or a line break is escaped as
// sha256sum escapes it: the line starts with a backslash, and the name has \\, \n and \r.
#include "platform/Failure.h"
#include "split/PartNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Files
{
class Folder;
}

namespace Checksums
{

// Whether the checksum file of target can be written: RefusedName when not, with the target
// as file and the reason as words: its name would be too long for a file.
[[nodiscard]] Status nameCheck(const QString& target);

// The lines of the checksum file, without line ends: line k for part k, whose hash is
// sha256Hex[k - 1] (64 lowercase hex digits).
QList<QByteArray> lines(const QString& target, const QList<QByteArray>& sha256Hex);

// Writes checksumFileName(target), replaced only when complete; in (may be null) is target's
// folder held open by the run (see Files::writeTextLines). Fails with the refusal, or with the
// file's failure.
[[nodiscard]] Status write(const QString& target, const QList<QByteArray>& sha256Hex,
                           const Files::Folder* in = nullptr);

struct Entry {
    QString name;         // a bare file name, unescaped
    QByteArray sha256Hex; // 64 lowercase hex digits
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Listing {
    QList<Entry> entries;  // the checksum lines, in the file's order
    QList<int> wrongLines; // numbers (from 1) of the lines that are no checksum line
    bool isWhole() const { return wrongLines.isEmpty(); }
};

// Reads the text of a checksum file as sha256sum -c does: upper-case hex digits, a '*'
// (binary mode) instead of the second blank and CR LF line ends are taken as well. A line
// that is none of that, an empty one too, is listed as wrong; the others are read all the same.
Listing parse(const QByteArray& text);
// The longest line sha256sum writes for a part: a backslash, the hash, two blanks, a name of
// 255 bytes with every byte escaped, and CR LF.
inline constexpr qint64 MaxLineBytes = 1 + 64 + 2 + 2 * 255 + 2;
// No checksum file of a split is longer than this.
inline constexpr qint64 MaxBytes = qint64(MaxParts) * MaxLineBytes;

// Reads the checksum file at path; fails when it cannot be read, when it is no ordinary file
// (NotOrdinary, without waiting for a pipe) and when it is longer than MaxBytes (TooLarge).
[[nodiscard]] Outcome<Listing> read(const QString& path);

} // namespace Checksums
