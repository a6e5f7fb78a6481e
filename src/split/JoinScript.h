#pragma once
// The batch script written beside the parts, which rejoins them with the command interpreter
// alone. It is written in code page 850, the OEM code page the interpreter reads it in.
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
// False with a cause in error when the name is refused or the file cannot be written.
bool write(const QString& target, int parts, bool deleteMode, QString* error);

} // namespace JoinScript
