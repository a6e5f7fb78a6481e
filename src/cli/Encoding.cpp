#include "cli/Encoding.h"

#include "encode/EncodeTexts.h"
#include "encode/EncodedFile.h"

namespace CliEncoding
{

namespace
{
QString refusal(Direction direction, const QString& path, QByteArray& header)
{
    switch (Encoded::headerTest(path, header)) {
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
} // namespace

QString refusal(Direction direction, const QString& path)
{
    QByteArray header;
    return refusal(direction, path, header);
}

bool apply(Direction direction, const QString& path, const QByteArray& password, QString* error)
{
    QByteArray header;
    const QString refused = refusal(direction, path, header);
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    if (direction == Direction::Encode)
        return Encoded::Encipher(path, password, error);
    // The window's check first, then the operation's own against the header it reads itself.
    const QString wrongPassword = path + QStringLiteral(": ") + EncodeTexts::WrongPassword;
    if (!Encoded::passwordCheck(header, password)) {
        *error = wrongPassword;
        return false;
    }
    if (Encoded::Decipher(path, password, error))
        return true;
    if (Encoded::isWrongPassword(*error))
        *error = wrongPassword;
    return false;
}

} // namespace CliEncoding
