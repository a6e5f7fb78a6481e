#include "encode/EncodedFile.h"

#include "encode/AgeFile.h"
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

// Enough of a file's start to tell either format from plain content (armour after blanks too).
constexpr qint64 SniffLength = 64;

bool looksEncoded(QByteArrayView head)
{
    return head.startsWith(Signature) || Age::looksLikeAge(head);
}

// The old file as the age stream reads it, from where it stands.
class FileInput : public Age::Input
{
public:
    FileInput(Files::BinaryFile& file, qint64 left) : m_file(file), m_left(left) {}
    qint64 read(char* data, qint64 maxBytes) override
    {
        const qint64 got = m_file.read(data, maxBytes);
        if (got > 0)
            m_left = qMax<qint64>(0, m_left - got);
        return got;
    }
    qint64 remaining() const override { return m_left; }

private:
    Files::BinaryFile& m_file;
    qint64 m_left;
};

// The new content as the age stream writes it. Room the disk cannot give stops the writes, so
// that a full disk is told as such, before the run has written much.
class NewContent : public Age::Output
{
public:
    explicit NewContent(Files::NewFile& out) : m_out(out) {}
    bool write(const char* data, qint64 n) override
    {
        return !m_reserveFailed && m_out.write(data, n);
    }
    void reserve(qint64 bytes) override { m_reserveFailed = !m_out.reserve(bytes); }
    bool canRewrite() const override { return true; }
    bool rewrite(qint64 position, const char* data, qint64 n) override
    {
        return !m_reserveFailed && m_out.rewrite(position, data, n);
    }
    bool reserveFailed() const { return m_reserveFailed; }

private:
    Files::NewFile& m_out;
    bool m_reserveFailed = false;
};

// The one place where the age stream's reasons become the program's failures.
Failure ageFailure(Age::Failure reason, const QString& path)
{
    const auto damaged = [&](const char* what) {
        return Failure::of(FailureKind::Damaged, path, QLatin1String(what));
    };
    const auto header = [&](const char* what) {
        return Failure::of(FailureKind::AgeHeader, path, QLatin1String(what));
    };
    switch (reason) {
    case Age::Failure::WrongPassword:
        return Failure::of(FailureKind::WrongPassword, path);
    case Age::Failure::NotAge:
        return Failure::of(FailureKind::NotEncoded, path);
    case Age::Failure::UnsupportedVersion:
        return Failure::of(FailureKind::AgeVersion, path);
    case Age::Failure::WorkFactorTooHigh:
        return Failure::of(FailureKind::AgeWorkFactor, path);
    case Age::Failure::EncodedForKey:
        return Failure::of(FailureKind::AgeForKey, path);
    case Age::Failure::HeaderMalformed:
        return header("it does not parse");
    case Age::Failure::NonCanonical:
        return header("base64 that no encoder writes");
    case Age::Failure::ScryptNotAlone:
        return header("a password stanza beside other stanzas");
    case Age::Failure::ArmorMalformed:
        return header("the armour is not as age writes it");
    case Age::Failure::HeaderAltered:
        return damaged("the header's MAC does not check");
    case Age::Failure::PayloadDamaged:
        return damaged("a tag does not check");
    case Age::Failure::PayloadTruncated:
        return damaged("it ends before its last chunk");
    case Age::Failure::PayloadTrailing:
        return damaged("data follows its last chunk");
    case Age::Failure::Cancelled:
        return Failure::of(FailureKind::Interrupted, path);
    case Age::Failure::NoMemory:
        return Failure::of(FailureKind::Io, path,
                           QStringLiteral("not enough memory to derive the key"));
    case Age::Failure::EmptyPassword:
        return Failure::of(FailureKind::InvalidValue, path,
                           QStringLiteral("the password is empty"));
    case Age::Failure::None:
    case Age::Failure::ReadFailed:
    case Age::Failure::WriteFailed:
        break;
    }
    return Failure::of(FailureKind::Io, path, QLatin1String(Age::failureName(reason)));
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
Status rewrite(const QString& path, const QString& text, Direction direction, Format format)
{
    const bool encode = direction == Direction::Encode;
    const QByteArray password = text.toLatin1();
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
    // Looked at here, under the lock: encoded meanwhile by another run, it would need both
    // passwords to come back; decoded, it has nothing to decode.
    {
        char head[SniffLength];
        const qint64 got = in.read(head, SniffLength);
        if (got < 0)
            return readFailure();
        const QByteArrayView first(head, got);
        if (encode && looksEncoded(first))
            return Failure::of(FailureKind::AlreadyEncoded, path);
        // An age decode takes either format, as the file's first bytes tell; a 1.26 one
        // refuses all but its own.
        if (!encode && format == Format::Age) {
            if (first.startsWith(Signature))
                format = Format::Legacy;
            else if (!Age::looksLikeAge(first))
                return Failure::of(FailureKind::NotEncoded, path);
        }
        if (!in.seek(0))
            return readFailure();
    }
    const auto writeFailure = [&] { return failed(out.failure(), FailureStep::Writing); };
    if (format == Format::Age) {
        NewContent content(out);
        FileInput from(in, size);
        // Asked between batches, as the 1.26 format asks between pieces.
        Age::Options options;
        options.progress = [](qint64) { return !stopAsked(); };
        const Age::Result r = encode ? Age::encode(from, content, text, options)
                                     : Age::decode(from, content, text, options);
        if (content.reserveFailed())
            return failed(out.failure(), FailureStep::Reserving);
        if (r.failure == Age::Failure::ReadFailed)
            return readFailure();
        if (r.failure == Age::Failure::WriteFailed)
            return writeFailure();
        if (!r)
            return ageFailure(r.failure, path);
    } else if (!encode) {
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
    if (format == Format::Legacy) {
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
    if (header.startsWith(Signature))
        return HeaderState::Encoded;
    // Age's first line is longer than the header kept, and armour may follow blanks.
    const auto sniff = Files::readHead(path, SniffLength);
    return sniff && Age::looksLikeAge(*sniff) ? HeaderState::Encoded : HeaderState::Plain;
}

Format formatOf(const QByteArray& header)
{
    return header.startsWith(Signature) ? Format::Legacy : Format::Age;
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
    return rewrite(path, QString::fromLatin1(password), Direction::Encode, Format::Legacy);
}

Status Decipher(const QString& path, const QByteArray& password)
{
    return rewrite(path, QString::fromLatin1(password), Direction::Decode, Format::Legacy);
}

Status encode(const QString& path, const QString& password, Format format)
{
    return rewrite(path, password, Direction::Encode, format);
}

Status decode(const QString& path, const QString& password)
{
    return rewrite(path, password, Direction::Decode, Format::Age);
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
