#include "encode/EncodeJob.h"

namespace EncodeJob
{

Outcome<QByteArray> prepare(Encoded::Direction direction, const QString& path)
{
    QByteArray header;
    switch (Encoded::headerTest(path, header)) {
    case Encoded::HeaderState::NoFile:
        return Failure::of(FailureKind::Missing, path);
    case Encoded::HeaderState::Encoded:
        if (direction == Encoded::Direction::Encode)
            return Failure::of(FailureKind::AlreadyEncoded, path);
        break;
    case Encoded::HeaderState::Plain:
        if (direction == Encoded::Direction::Decode)
            return Failure::of(FailureKind::NotEncoded, path);
        break;
    }
    return header;
}

Status run(Encoded::Direction direction, const QString& path, const QString& password,
           const QByteArray& header, Encoded::Format format)
{
    const bool decode = direction == Encoded::Direction::Decode;
    // Only the 1.26 format carries a digest to check the password against before the run.
    if (decode && Encoded::formatOf(header) == Encoded::Format::Legacy &&
        !Encoded::passwordCheck(header, password.toLatin1()))
        return Failure::of(FailureKind::WrongPassword, path);
    // Encoded or decoded meanwhile, from another window or the command line: encoding it
    // twice would need both passwords to get it back.
    const auto now = prepare(direction, path);
    if (!now)
        return now.error();
    return decode ? Encoded::decode(path, password) : Encoded::encode(path, password, format);
}

} // namespace EncodeJob
