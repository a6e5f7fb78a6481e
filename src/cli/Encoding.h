#pragma once
// The one place where the command line calls the encoded-file operations.
#include <QByteArray>
#include <QString>

namespace CliEncoding
{

enum class Direction { Encode, Decode };

// Empty when path is a file the operation applies to; otherwise the sentence that says why
// not: no such file, a file already encoded (encode) or a plain one (decode).
QString refusal(Direction direction, const QString& path);

// Encodes or decodes path under password. False with a sentence naming the file and
// the cause in *error; a wrong password leaves the file untouched.
bool apply(Direction direction, const QString& path, const QByteArray& password, QString* error);

} // namespace CliEncoding
