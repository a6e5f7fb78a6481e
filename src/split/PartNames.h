#pragma once
// Names of the part files and of the join script that belong to a target file.
#include <QString>

// Part k of target: the target text, a dot and k in decimal without leading zeros.
QString partFileName(const QString& target, int k);
// The join script that sits beside the parts.
QString joinScriptName(const QString& target);
// The list of the parts' SHA-256 checksums beside them, as sha256sum writes and reads it.
QString checksumFileName(const QString& target);
// The mark a split leaves beside the parts while it writes them: a join finds it after a split
// that was cut off, and refuses parts that may be a mixture of two splits.
QString unfinishedMarkName(const QString& target);

// True when the file name of path, without its folder, is short enough for a file: at most
// 255 bytes in the system's encoding of names, the limit of the usual file systems.
bool nameFits(const QString& path);

// The number k when name is partFileName(target, k) of a target with the bare name, else 0.
int partNumber(const QString& name, const QString& bareTarget);

// A split or join handles at most this many parts.
inline constexpr int MaxParts = 32766;
