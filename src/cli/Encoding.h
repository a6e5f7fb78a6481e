#pragma once
// The command line's side of the encode road, whose rules EncodeJob holds.
#include "encode/EncodedFile.h"
#include "platform/Failure.h"

#include <QByteArray>
#include <QString>

namespace CliEncoding
{

// Whether path is a file the operation applies to: Missing, or AlreadyEncoded (encode) or
// NotEncoded (decode) when not. A decode's value is the format the file is in.
Outcome<Encoded::Format> check(Encoded::Direction direction, const QString& path);

// Encodes path in format, or decodes it, under password; a wrong password leaves the file
// untouched.
Status apply(Encoded::Direction direction, const QString& path, const QString& password,
             Encoded::Format format);

// The sentence for a failure of check() or apply(), naming the file.
QString failureText(Encoded::Direction direction, const Failure& failure);

} // namespace CliEncoding
