#pragma once
// The rules of the encode road that the window and the command line share: which file a
// direction applies to, and the checks around the run itself.
#include "encode/EncodedFile.h"
#include "platform/Failure.h"

#include <QByteArray>
#include <QString>

namespace EncodeJob
{

// Before a password is asked for: the file's first 16 bytes (as headerTest() reads them) when
// the direction applies to it; otherwise Missing (no ordinary file there), AlreadyEncoded
// (encoding an encoded file) or NotEncoded (decoding a plain one).
Outcome<QByteArray> prepare(Encoded::Direction direction, const QString& path);

// Encodes path in format, or decodes it from whichever format it is in, under password as
// typed. header is what prepare() read: a 1.26 decode whose password does not fit it is
// WrongPassword before anything is read. The file is looked at again first, since anything
// may have changed it while the password was typed.
[[nodiscard]] Status run(Encoded::Direction direction, const QString& path, const QString& password,
                         const QByteArray& header, Encoded::Format format = Encoded::Format::Age);

} // namespace EncodeJob
