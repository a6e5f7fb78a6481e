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

// Reads the whole open file into buffer behind `room` spare bytes, enciphering it on the way.
bool readWhole(Files::BinaryFile& f, qsizetype room, QByteArray& buffer, QString* cause)
{
    const qint64 n = f.size();
    if (n < 0) {
        *cause = QStringLiteral("its length could not be found");
        return false;
    }
    try {
        buffer = QByteArray(qsizetype(n) + room, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        *cause = QStringLiteral("there is not enough memory to hold it");
        return false;
    }
    Keystream keys;
    for (qint64 done = 0; done < n;) {
        char* at = buffer.data() + room + done;
        const qint64 got = f.read(at, qMin(Piece, n - done));
        if (got <= 0) {
            *cause = got < 0 ? QStringLiteral("it could not be read (%1)").arg(f.errorString())
                             : QStringLiteral("it changed while it was being read");
            return false;
        }
        keys.apply(at, got);
        done += got;
    }
    return true;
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
    // The header goes in front of the content in one buffer, so the file is written in one go
    // and the plain content can be had back from it (the cipher undoes itself).
    QByteArray buffer;
    QString cause;
    if (!readWhole(f, HeaderLength, buffer, &cause))
        return encodeFailed(error, path, cause);
    const qint64 n = buffer.size() - HeaderLength;
    char* data = buffer.data();
    std::memcpy(data, Signature, SignatureLength);
    std::memcpy(data + SignatureLength, PasswordDigest(password()).constData(), 8);
    data[16] = '\r';
    data[17] = '\n';

    // Make room first: the last 18 bytes of the result go beyond the old end, so a full disk
    // shows before a single old byte is overwritten.
    if (!f.seek(n) || !f.write(data + n, HeaderLength)) {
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
    if (f.seek(0) && f.write(data, n) && f.flush())
        return f.close() ||
               report(error, QStringLiteral("\"%1\" was encoded, but closing it failed (%2).")
                                 .arg(shown(path), f.errorString()));

    // Writing failed half-way: put the original content and length back from memory.
    const QString why = f.errorString();
    Keystream().apply(data + HeaderLength, n);
    if (f.seek(0) && f.write(data + HeaderLength, n) && f.resize(n) && f.flush())
        return encodeFailed(error, path, QStringLiteral("writing it failed (%1)").arg(why));
    return report(error, QStringLiteral("Could not encode \"%1\": writing it failed (%2), and its "
                                        "original content could not be written back (%3).")
                             .arg(shown(path), why, f.errorString()));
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
