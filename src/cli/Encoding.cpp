#include "cli/Encoding.h"

#include "encode/EncodeJob.h"
#include "encode/EncodeTexts.h"
#include "platform/FailureText.h"

namespace CliEncoding
{

namespace
{
// The command line's words for the failures before a run.
QString refusalText(const Failure& failure)
{
    return failureText(failure, Wording::CommandLine);
}
} // namespace

QString refusal(Encoded::Direction direction, const QString& path)
{
    const auto header = EncodeJob::prepare(direction, path);
    return header ? QString() : refusalText(header.error());
}

bool apply(Encoded::Direction direction, const QString& path, const QByteArray& password,
           QString* error)
{
    const auto header = EncodeJob::prepare(direction, path);
    if (!header) {
        *error = refusalText(header.error());
        return false;
    }
    const Status done = EncodeJob::run(direction, path, password, *header);
    if (done)
        return true;
    switch (done.error().kind) {
    case FailureKind::WrongPassword:
        *error = path + QStringLiteral(": ") + EncodeTexts::WrongPassword;
        break;
    case FailureKind::Missing:
    case FailureKind::AlreadyEncoded:
    case FailureKind::NotEncoded:
        // Changed while the password was typed.
        *error = refusalText(done.error());
        break;
    default:
        *error = Encoded::failureText(direction, done.error());
    }
    return false;
}

} // namespace CliEncoding
