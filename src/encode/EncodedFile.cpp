#include "encode/EncodedFile.h"

#include "encode/Module1.h"
#include "platform/FileCalls.h"

#include <QDir>

#include <cstring>

namespace Encoded
{
namespace
{
constexpr qsizetype SignatureLength = sizeof(Signature) - 1;
constexpr qsizetype HeaderBufferLength = 16;
constexpr qsizetype HeaderLength = 18;

struct GeneratorValues {
    int seed = 0;
    int multiplier = 0;
    int increment = 0;
};

GeneratorValues derive(const QByteArray& password)
{
    using namespace Module1;
    int32_t p = 0, q = 0, r = 0;
    for (const char ch : password) {
        p = ((p + uint8_t(ch)) * DerivationMultiplier1 + DerivationAddend1) % DerivationModulus;
        q = ((q + p) * DerivationMultiplier2 + DerivationAddend2) % DerivationModulus;
        r = ((r + q) * DerivationMultiplier3 + DerivationAddend3) % DerivationModulus;
    }
    return {p, q, r};
}

// Cipher pieces of this size right after they are read, while they are still in the cache.
constexpr qint64 Piece = qint64(1) << 18;

// The cipher under one password, over a text that may come in pieces.
class Keystream
{
public:
    explicit Keystream(const QByteArray& password)
        : m_values(derive(password)), m_state(m_values.seed)
    {
    }
    void apply(char* data, qint64 size)
    {
        m_state =
            Module1::cipherBytes(data, size, m_state, m_values.multiplier, m_values.increment);
    }

private:
    GeneratorValues m_values;
    int m_state;
};

QByteArray headerFor(const QByteArray& password)
{
    return Signature + PasswordDigest(password) + "\r\n";
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool report(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString openCause(const Files::BinaryFile& file)
{
    if (file.errorKind() == Files::ErrorKind::Missing)
        return QStringLiteral("it no longer exists");
    return QStringLiteral("it could not be opened (%1)").arg(file.errorString());
}

enum class Direction { Encode, Decode };

// Both directions: the content goes piece by piece through the cipher into a new file beside
// the old one, which takes the old one's place only when all of it is on the disk. Nothing is
// ever written into the file itself, so a failure or a kill at any moment leaves it whole.
bool rewrite(const QString& path, const QByteArray& password, Direction direction, QString* error)
{
    const bool encode = direction == Direction::Encode;
    const auto failed = [&](const QString& cause) {
        return report(error, QStringLiteral("Could not %1 \"%2\": %3. The file has been left as "
                                            "it was.")
                                 .arg(encode ? QStringLiteral("encode") : QStringLiteral("decode"),
                                      shown(path), cause));
    };
    // The new file first: it also makes sure the path names an ordinary file, so that no
    // read below can wait on a pipe or a device.
    Files::Replacement out;
    if (!out.open(path))
        return failed(out.errorKind() == Files::ErrorKind::Missing
                          ? QStringLiteral("it no longer exists")
                          : QStringLiteral("no new file could be made beside it (%1)")
                                .arg(out.errorString()));
    Files::BinaryFile in;
    if (!in.openExisting(path))
        return failed(openCause(in));
    const qint64 size = in.size();
    if (size < 0)
        return failed(QStringLiteral("its length could not be found (%1)").arg(in.errorString()));

    qint64 resultSize = size + HeaderLength;
    if (!encode) {
        // The digest is checked here, on the header as it is now: the file may have been
        // encoded anew under another password since the window looked at it.
        char header[HeaderLength];
        const qint64 got = in.read(header, HeaderLength);
        if (got < 0)
            return failed(QStringLiteral("it could not be read (%1)").arg(in.errorString()));
        if (got < HeaderBufferLength || std::memcmp(header, Signature, SignatureLength) != 0)
            return failed(QStringLiteral("it is not an encoded file"));
        if (!passwordCheck(QByteArray(header, HeaderBufferLength), password))
            return report(error, QString(EncodeTexts::WrongPassword));
        // A file of 16 or 17 bytes is a header cut short with nothing behind it: it decodes
        // to an empty file.
        resultSize = size - got;
    }
    if (!out.reserve(resultSize))
        return failed(
            QStringLiteral("there is no room for the new content (%1)").arg(out.errorString()));
    const QString writeCause = QStringLiteral("the new content could not be written (%1)");
    if (encode && !out.write(headerFor(password).constData(), HeaderLength))
        return failed(writeCause.arg(out.errorString()));

    QByteArray piece(qsizetype(Piece), Qt::Uninitialized);
    Keystream keys(password);
    for (;;) {
        const qint64 got = in.read(piece.data(), Piece);
        if (got < 0)
            return failed(QStringLiteral("it could not be read (%1)").arg(in.errorString()));
        if (got == 0)
            break;
        keys.apply(piece.data(), got);
        if (!out.write(piece.constData(), got))
            return failed(writeCause.arg(out.errorString()));
    }
    if (!in.close())
        return failed(QStringLiteral("closing it failed (%1)").arg(in.errorString()));
    if (out.commit())
        return true;
    if (out.replaced())
        return report(error,
                      QStringLiteral("\"%1\" was %2, but its folder could not be "
                                     "flushed (%3).")
                          .arg(shown(path),
                               encode ? QStringLiteral("encoded") : QStringLiteral("decoded"),
                               out.errorString()));
    return failed(writeCause.arg(out.errorString()));
}

} // namespace

HeaderState headerTest(const QString& path, QByteArray& header)
{
    if (path.isEmpty() || !Files::isOrdinaryFile(path))
        return HeaderState::NoFile;
    header = QByteArray(HeaderBufferLength, ' ');
    QByteArray head;
    // An unreadable file keeps the blanks and so counts as plain; encoding it then reports why.
    if (Files::readHead(path, HeaderBufferLength, head))
        header.replace(0, head.size(), head);
    return header.startsWith(Signature) ? HeaderState::Encoded : HeaderState::Plain;
}

bool passwordCheck(const QByteArray& header, const QByteArray& password)
{
    return header.indexOf(PasswordDigest(password)) == SignatureLength;
}

void Process(QByteArray& buffer, const QByteArray& password)
{
    if (!buffer.isEmpty())
        Keystream(password).apply(buffer.data(), buffer.size());
}

bool Encipher(const QString& path, const QByteArray& password, QString* error)
{
    return rewrite(path, password, Direction::Encode, error);
}

bool Decipher(const QString& path, const QByteArray& password, QString* error)
{
    return rewrite(path, password, Direction::Decode, error);
}

} // namespace Encoded
