#include "cli/Encoding.h"

#include "encode/EncodeTexts.h"
#include "encode/EncodedFile.h"

#include <QScopeGuard>

namespace CliEncoding
{

QString refusal(Direction direction, const QString& path)
{
    switch (Encoded::headerTest(path)) {
    case Encoded::HeaderState::NoFile:
        return path + QStringLiteral(": no such file");
    case Encoded::HeaderState::Encoded:
        if (direction == Direction::Encode)
            return path + QStringLiteral(": the file is encoded already");
        return QString();
    case Encoded::HeaderState::Plain:
        if (direction == Direction::Decode)
            return path + QStringLiteral(": the file is not encoded");
        return QString();
    }
    return QString();
}

bool apply(Direction direction, const QString& path, const QByteArray& password, QString* error)
{
    // The test fills the header that the password check reads.
    const QString refused = refusal(direction, path);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    // The operations read the password of the run; it holds this one only for this call.
    Encoded::password() = password;
    const auto forget = qScopeGuard([] {
        Encoded::password().fill('\0');
        Encoded::password().clear();
    });
    if (direction == Direction::Decode) {
        if (!Encoded::passwordCheck()) {
            *error = path + QStringLiteral(": ") + EncodeTexts::WrongPassword;
            return false;
        }
        return Encoded::Decipher(path, error);
    }
    return Encoded::Encipher(path, error);
}

} // namespace CliEncoding
