#pragma once
// The encode and decode operations as the tests call them: true when done, otherwise the
// failure's kind and the sentence the user would read.
#include "encode/EncodedFile.h"

namespace EncodeCalls
{

inline bool run(Encoded::Direction direction, const QString& path, const QByteArray& password,
                QString* error, FailureKind* kind = nullptr)
{
    const Status done = direction == Encoded::Direction::Encode ? Encoded::Encipher(path, password)
                                                                : Encoded::Decipher(path, password);
    if (done)
        return true;
    if (error)
        *error = Encoded::failureText(direction, done.error());
    if (kind)
        *kind = done.error().kind;
    return false;
}

inline bool encipher(const QString& path, const QByteArray& password, QString* error)
{
    return run(Encoded::Direction::Encode, path, password, error);
}

inline bool decipher(const QString& path, const QByteArray& password, QString* error)
{
    return run(Encoded::Direction::Decode, path, password, error);
}

} // namespace EncodeCalls
