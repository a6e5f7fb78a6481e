#pragma once
// The command line's side of the encode road, whose rules EncodeJob holds.
#include "encode/EncodedFile.h"
#include "platform/Failure.h"

#include <QByteArray>
#include <QString>

namespace CliEncoding
{

// Whether path is a file the operation applies to: Missing, or AlreadyEncoded (encode) or
// NotEncoded (decode) when not.
Status check(Encoded::Direction direction, const QString& path);

// Encodes or decodes path under password; a wrong password leaves the file untouched.
Status apply(Encoded::Direction direction, const QString& path, const QByteArray& password);

// The sentence for a failure of check() or apply(), naming the file.
QString failureText(Encoded::Direction direction, const Failure& failure);

} // namespace CliEncoding
