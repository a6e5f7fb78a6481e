/*
 * Hands an encode or a decode to EncodeJob and picks the wording of its failures. check() takes no
 * password, so it can run before one is asked for.
 */
#include "cli/Encoding.h"

#include "encode/EncodeJob.h"
#include "platform/FailureText.h"

namespace CliEncoding
{

Outcome<Encoded::Format> check(Encoded::Direction direction, const QString& path)
{
    const auto header = EncodeJob::prepare(direction, path);
    if (!header)
        return header.error();
    return Encoded::formatOf(*header);
}

Status apply(Encoded::Direction direction, const QString& path, const QString& password,
             Encoded::Format format)
{
    // Prepared again here, not handed over from check(): the file may have changed while the
    // password was typed, and run() takes the header found now.
    const auto header = EncodeJob::prepare(direction, path);
    if (!header)
        return header.error();
    return EncodeJob::run(direction, path, password, *header, format);
}

QString failureText(Encoded::Direction direction, const Failure& failure)
{
    switch (failure.kind) {
    // What keeps the run from starting, or what changed while the password was typed.
    case FailureKind::Missing:
    case FailureKind::AlreadyEncoded:
    case FailureKind::NotEncoded:
    case FailureKind::WrongPassword:
        return ::failureText(failure, Wording::CommandLine);
    default:
        return Encoded::failureText(direction, failure);
    }
}

} // namespace CliEncoding
