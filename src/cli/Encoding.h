#pragma once
// The command line's words around the encode road, whose rules EncodeJob holds.
#include "encode/EncodedFile.h"

#include <QByteArray>
#include <QString>

namespace CliEncoding
{

// Empty when path is a file the operation applies to; otherwise the sentence that says why
// not: no such file, a file already encoded (encode) or a plain one (decode).
QString refusal(Encoded::Direction direction, const QString& path);

// Encodes or decodes path under password. False with a sentence naming the file and
// the cause in *error; a wrong password leaves the file untouched.
bool apply(Encoded::Direction direction, const QString& path, const QByteArray& password,
           QString* error);

} // namespace CliEncoding
