#include "encode/EncodedFile.h"

#include "encode/Module1.h"
#include "platform/FailureText.h"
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

bool (*stopCheck)() = nullptr;

bool stopAsked()
{
    return stopCheck && stopCheck();
}

// Both directions: the content goes piece by piece through the cipher into a new file beside
// the old one, which takes the old one's place only when all of it is on the disk. Nothing is
// ever written into the file itself, so a failure or a kill at any moment leaves it whole.
Status rewrite(const QString& path, const QByteArray& password, Direction direction)
{
    const bool encode = direction == Direction::Encode;
    // A failure names the file, whichever of the two files it came from, and the step.
    const auto failed = [&](Failure f, FailureStep step) -> Status {
        return f.on(path).during(step);
    };
    // The new file first: it also makes sure the path names an ordinary file, so that no
    // read below can wait on a pipe or a device.
    Files::NewFile out;
    if (!out.replace(path))
        return failed(out.failure(), FailureStep::Creating);
    Files::BinaryFile in;
    if (!in.openExisting(path))
        return failed(in.failure(), FailureStep::Opening);
    const qint64 size = in.size();
    if (size < 0)
        return failed(in.failure(), FailureStep::Measuring);

    qint64 resultSize = size + HeaderLength;
    const auto readFailure = [&] { return failed(in.failure(), FailureStep::Reading); };
    if (encode) {
        // Looked at here, under the lock: encoded meanwhile by another run, it would need
        // both passwords to come back.
        char head[SignatureLength];
        const qint64 got = in.read(head, SignatureLength);
        if (got < 0)
            return readFailure();
        if (got == SignatureLength && std::memcmp(head, Signature, SignatureLength) == 0)
            return Failure::of(FailureKind::AlreadyEncoded, path);
        if (!in.seek(0))
            return readFailure();
    } else {
        // The digest is checked here, on the header as it is now: the file may have been
        // encoded anew under another password since the window looked at it.
        char header[HeaderLength];
        const qint64 got = in.read(header, HeaderLength);
        if (got < 0)
            return readFailure();
        if (got < HeaderBufferLength || std::memcmp(header, Signature, SignatureLength) != 0)
            return Failure::of(FailureKind::NotEncoded, path);
        if (!passwordCheck(QByteArray(header, HeaderBufferLength), password))
            return Failure::of(FailureKind::WrongPassword, path);
        // The header ends in CR LF (of which a cut-short file may lack the end); other bytes
        // there make it no header of this format.
        if (std::memcmp(header + HeaderBufferLength, "\r\n", size_t(got - HeaderBufferLength)) != 0)
            return Failure::of(FailureKind::NotEncoded, path);
        // A file of 16 or 17 bytes is a header cut short with nothing behind it: it decodes
        // to an empty file.
        resultSize = size - got;
    }
    const auto writeFailure = [&] { return failed(out.failure(), FailureStep::Writing); };
    if (!out.reserve(resultSize))
        return failed(out.failure(), FailureStep::Reserving);
    if (encode && !out.write(headerFor(password).constData(), HeaderLength))
        return writeFailure();

    QByteArray piece(qsizetype(Piece), Qt::Uninitialized);
    Keystream keys(password);
    for (;;) {
        const qint64 got = in.read(piece.data(), Piece);
        if (got < 0)
            return readFailure();
        if (got == 0)
            break;
        if (stopAsked())
            return Failure::of(FailureKind::Interrupted, path);
        keys.apply(piece.data(), got);
        if (!out.write(piece.constData(), got))
            return writeFailure();
    }
    // The file stays open, and so locked against another run of this program, until the new
    // content has its name. It was only read from: nothing is lost if its close fails.
    if (stopAsked())
        return Failure::of(FailureKind::Interrupted, path);
    const bool committed = out.commit(&in);
    if (committed)
        return ok();
    if (out.replaced())
        return failed(out.failure(), FailureStep::Flushing);
    return writeFailure();
}

} // namespace

HeaderState headerTest(const QString& path, QByteArray& header)
{
    if (path.isEmpty() || !Files::isOrdinaryFile(path))
        return HeaderState::NoFile;
    header = QByteArray(HeaderBufferLength, ' ');
    // An unreadable file keeps the blanks and so counts as plain; encoding it then reports why.
    if (const auto head = Files::readHead(path, HeaderBufferLength))
        header.replace(0, head->size(), *head);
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

void setStopCheck(bool (*stopped)())
{
    stopCheck = stopped;
}

Status Encipher(const QString& path, const QByteArray& password)
{
    return rewrite(path, password, Direction::Encode);
}

Status Decipher(const QString& path, const QByteArray& password)
{
    return rewrite(path, password, Direction::Decode);
}

QString failureText(Direction direction, const Failure& failure)
{
    const bool encode = direction == Direction::Encode;
    if (failure.is(FailureKind::WrongPassword))
        return ::failureText(failure, Wording::Window);
    // The new content took the file's place; only its name may not be on the disk yet.
    if (failure.step == FailureStep::Flushing)
        return QStringLiteral("\"%1\" was %2, but its folder could not be flushed (%3).")
            .arg(shown(failure.file),
                 encode ? QStringLiteral("encoded") : QStringLiteral("decoded"), failure.words);
    return QStringLiteral("Could not %1 \"%2\": %3. The file has been left as it was.")
        .arg(encode ? QStringLiteral("encode") : QStringLiteral("decode"), shown(failure.file),
             ::failureText(failure, Wording::Cause));
}

} // namespace Encoded
