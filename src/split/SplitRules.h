#pragma once
// The rules of a split that the window and the command line share: how the size and count
// texts are read, the part size and part count they give, the estimates shown for them, and
// the target a part file belongs to. No window here.
#include <QList>
#include <QString>

#include <optional>

namespace SplitRules
{

// Leading and trailing blanks only: the numeric test allows blanks and nothing else around a
// number.
QString trimBlanks(const QString& text);

// The number of parts a source of length bytes gives at partSize bytes a part: the ceiling of
// length / partSize, 0 for an empty source or a part size of 0. A negative part size gives the
// negative ceiling, as the estimates show it. Limited to the range of int.
int partCount(qint64 length, qint64 partSize);

// Size: the text is kilobytes; Count: a number of parts; Bytes: a part size in bytes.
enum class SplitBy { Size, Count, Bytes };

// The largest part: far beyond any file, but within the range where a size in kilobytes
// converts exactly.
constexpr qint64 MaxPartSize = qint64(1) << 50;

// The part size in bytes for a size text or a count text and a file length, or nothing when
// the text does not give a part size the split can use: from 1 byte to MaxPartSize and at most
// MaxParts parts. By size the text is kilobytes, or a size with a unit as suffixedSize()
// reads it. By count it is the ceiling of length / count, so that a split makes the count the
// estimate shows.
std::optional<qint64> usablePartSize(SplitBy by, const QString& text, qint64 length);
// The ceiling of length / count, 0 for a count below 1.
qint64 countPartSize(qint64 length, qint64 count);

enum class PartOnly { Always, WhenPartOneExists };

// What people split for, by name, with the part size that fits it; the first is the window's
// default, a bare number of kilobytes.
struct NamedSize {
    QString name;
    qint64 bytes;
};
const QList<NamedSize>& namedSizes();
// A size with a suffix as GNU split reads it: K, M, G (or k, m, g) and KiB, MiB, GiB are
// 1024-based, kB, KB, MB, GB 1000-based; "- N" after it takes N bytes off ("4 GiB - 1"); or a
// name of namedSizes(). The size in bytes, or nothing for a text without one of these.
std::optional<qint64> suffixedSize(const QString& text);

// A file name with its last extension taken off when that is numeric: picking any part of a
// split names the file the parts join into. With WhenPartOneExists the name stays as it is
// unless part 1 of the shorter name is there, so that notes.2023 names itself.
QString targetOfPart(const QString& name, PartOnly check = PartOnly::Always);
// The target a name given for a join or a verify means: itself where its own part 1 is there;
// else the target of the checksum file (r.zip.sha256 names r.zip) or of a part, as
// targetOfPart() with WhenPartOneExists.
QString targetOfNamed(const QString& name);
// A name typed into the window's box as a drop or Browse would give it: a leading ~ stands for
// the home folder (not on Windows, where it is part of names), and a part names its target
// (targetOfPart() with WhenPartOneExists).
QString typedName(const QString& text);

// The two captions of the estimates, and whether a split can use the text.
struct Estimates {
    QString fileCount = QStringLiteral("File Count:");
    QString fileSize = QStringLiteral("File Size:");
    bool usable = true;
};
// By size: the part count and the size (a bare number as typed, in kilobytes). A text that
// gives no usable part size says why: no size, below one byte, beyond MaxPartSize, or more
// parts than MaxParts.
Estimates sizeEstimates(const QString& sizeText, qint64 length);
// By count, for a numeric count text without blanks around it: the text itself (or the count
// the split will make, where no part size gives that many) and the length divided by its
// value, in kilobytes; the bare captions for a count of 0.
Estimates countEstimates(const QString& countText, qint64 length);

} // namespace SplitRules
