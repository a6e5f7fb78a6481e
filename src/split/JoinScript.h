#pragma once
// The batch script written beside the parts, which rejoins them with the command interpreter
// alone. It is written in code page 850 and only for names that read the same in code page 437,
// the two OEM code pages the interpreter reads it in on western machines. It names the parts
// by their bare names; for a target with a folder it first goes to its own folder.
#include "platform/Failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace JoinScript
{

// Empty when every name of the script fits a batch line safely; otherwise a sentence for the
// user that says why no script can be written for this target.
QString refusal(const QString& target);

// The script's lines, encoded, without line ends. Empty when refusal() is not empty.
QList<QByteArray> lines(const QString& target, int parts, bool deleteMode);

// Writes the script beside the parts (CR LF line ends, replaced only when complete).
// Fails with RefusedName when the name is refused, or with the file's failure.
[[nodiscard]] Status write(const QString& target, int parts, bool deleteMode);

} // namespace JoinScript
