#include "encode/EncodedFile.h"

#include "encode/Module1.h"
#include "platform/FileCalls.h"

#include <QDir>

#include <cstring>
#include <new>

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

// The cipher under the current password, over a text that may come in pieces.
class Keystream
{
public:
    Keystream() : m_values(derive(password())), m_state(m_values.seed) {}
    void apply(char* data, qint64 size)
    {
        m_state =
            Module1::cipherBytes(data, size, m_state, m_values.multiplier, m_values.increment);
    }

private:
    GeneratorValues m_values;
    int m_state;
};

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

bool encodeFailed(QString* error, const QString& path, const QString& cause)
{
    return report(error,
                  QStringLiteral("Could not encode \"%1\": %2. The file has been left as it was.")
                      .arg(shown(path), cause));
}

bool decodeFailed(QString* error, const QString& path, const QString& cause)
{
    return report(error,
                  QStringLiteral("Could not decode \"%1\": %2. The file has been left as it was.")
                      .arg(shown(path), cause));
}

QString openCause(const Files::BinaryFile& f)
{
    const QString why = f.errorString();
    if (why == QLatin1String("the file does not exist"))
        return QStringLiteral("it no longer exists");
    return QStringLiteral("it could not be opened (%1)").arg(why);
}

} // namespace

QByteArray& password()
{
    static QByteArray value;
    return value;
}

QByteArray& headerBuffer()
{
    static QByteArray value;
    return value;
}

HeaderState headerTest(const QString& path)
{
    if (path.isEmpty() || !Files::isOrdinaryFile(path))
        return HeaderState::NoFile;
    QByteArray& buffer = headerBuffer();
    buffer = QByteArray(HeaderBufferLength, ' ');
    QByteArray head;
    // An unreadable file keeps the blanks and so counts as plain; encoding it then reports why.
    if (Files::readHead(path, HeaderBufferLength, head))
        buffer.replace(0, head.size(), head);
    return buffer.startsWith(Signature) ? HeaderState::Encoded : HeaderState::Plain;
}

bool passwordCheck()
{
    return headerBuffer().indexOf(PasswordDigest(password())) == SignatureLength;
}

void Process(QByteArray& buffer)
{
    if (!buffer.isEmpty())
        Keystream().apply(buffer.data(), buffer.size());
}

bool Encipher(const QString& path, QString* error)
{
    Files::BinaryFile f;
    if (!f.openExisting(path))
        return encodeFailed(error, path, openCause(f));
    const qint64 n = f.size();
    if (n < 0)
        return encodeFailed(
            error, path, QStringLiteral("its length could not be found (%1)").arg(f.errorString()));
    // The whole result in one buffer: the header, then the content as it is read and
    // enciphered. It also holds everything needed to put the original back (the cipher undoes
    // itself).
    QByteArray buffer;
    try {
        buffer = QByteArray(qsizetype(n) + HeaderLength, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return encodeFailed(error, path, QStringLiteral("there is not enough memory to hold it"));
    }
    char* data = buffer.data();
    std::memcpy(data, Signature, SignatureLength);
    std::memcpy(data + SignatureLength, PasswordDigest(password()).constData(), 8);
    data[16] = '\r';
    data[17] = '\n';

    // Make room first: 18 bytes beyond the old end (overwritten with the last bytes of the
    // result at the end), so a full disk shows before a single old byte is overwritten.
    if (!f.seek(n) || !f.write(data, HeaderLength)) {
        const QString why = f.errorString();
        if (!f.resize(n))
            return report(error,
                          QStringLiteral("Could not encode \"%1\": there is no room for it "
                                         "(%2). Its content is unchanged, but up to %3 extra "
                                         "bytes were left at its end.")
                              .arg(shown(path), why)
                              .arg(HeaderLength));
        return encodeFailed(error, path, QStringLiteral("there is no room for it (%1)").arg(why));
    }

    // Piece by piece: read, encipher, and write the result up to where the content has been
    // read, while it is still in the cache. The result runs 18 bytes behind the content it
    // comes from, so no byte is overwritten before it is held in memory.
    Keystream keys;
    qint64 done = 0; // content read and enciphered; result written up to here
    QString cause;
    bool ok = f.seek(0);
    if (!ok)
        cause = QStringLiteral("writing it failed (%1)").arg(f.errorString());
    while (ok && done < n) {
        char* at = data + HeaderLength + done;
        const qint64 got = f.read(at, qMin(Piece, n - done));
        if (got <= 0) {
            cause = got < 0 ? QStringLiteral("it could not be read (%1)").arg(f.errorString())
                            : QStringLiteral("it changed while it was being read");
            ok = false;
            break;
        }
        keys.apply(at, got);
        ok = f.seek(done) && f.write(data + done, got);
        if (!ok)
            cause = QStringLiteral("writing it failed (%1)").arg(f.errorString());
        done += got;
    }
    if (ok) {
        ok = f.write(data + n, HeaderLength) && f.flush();
        if (!ok)
            cause = QStringLiteral("writing it failed (%1)").arg(f.errorString());
    }
    if (ok)
        return f.close() ||
               report(error, QStringLiteral("\"%1\" was encoded, but closing it failed (%2).")
                                 .arg(shown(path), f.errorString()));

    // Put the original content and length back from memory.
    Keystream().apply(data + HeaderLength, done);
    if (f.seek(0) && f.write(data + HeaderLength, done) && f.resize(n) && f.flush())
        return encodeFailed(error, path, cause);
    return report(error, QStringLiteral("Could not encode \"%1\": %2, and its original content "
                                        "could not be written back (%3).")
                             .arg(shown(path), cause, f.errorString()));
}

bool Decipher(const QString& path, QString* error)
{
    Files::BinaryFile f;
    if (!f.openExisting(path))
        return decodeFailed(error, path, openCause(f));
    // The plain content goes piece by piece into a new file beside the old one, which takes
    // the old one's place only when all of it is on the disk.
    char header[HeaderLength];
    const qint64 headerRead = f.read(header, HeaderLength);
    if (headerRead < 0)
        return decodeFailed(error, path,
                            QStringLiteral("it could not be read (%1)").arg(f.errorString()));
    if (headerRead < HeaderBufferLength || std::memcmp(header, Signature, SignatureLength) != 0)
        return decodeFailed(error, path, QStringLiteral("it is not an encoded file"));
    // A file of 16 or 17 bytes is a header cut short with nothing behind it: it decodes to an
    // empty file.
    Files::Replacement out;
    if (!out.open(path))
        return decodeFailed(
            error, path,
            QStringLiteral("the plain content could not be written (%1)").arg(out.errorString()));
    if (!out.reserve(f.size() - headerRead))
        return decodeFailed(
            error, path,
            QStringLiteral("there is no room for its plain content (%1)").arg(out.errorString()));
    QByteArray piece(qsizetype(Piece), Qt::Uninitialized);
    Keystream keys;
    for (;;) {
        const qint64 got = f.read(piece.data(), Piece);
        if (got < 0)
            return decodeFailed(error, path,
                                QStringLiteral("it could not be read (%1)").arg(f.errorString()));
        if (got == 0)
            break;
        keys.apply(piece.data(), got);
        if (!out.write(piece.constData(), got))
            return decodeFailed(error, path,
                                QStringLiteral("the plain content could not be written (%1)")
                                    .arg(out.errorString()));
    }
    if (!out.commit())
        return decodeFailed(
            error, path,
            QStringLiteral("the plain content could not be written (%1)").arg(out.errorString()));
    f.close();
    return true;
}

} // namespace Encoded
