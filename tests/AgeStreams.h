#pragma once
// Readers and writers in memory for the age stream's tests, and files made at small work
// factors so that a test runs in milliseconds.
#include "encode/AgeFile.h"
#include "encode/AgeFormat.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstring>

namespace AgeStreams
{

// Hands out its bytes at most piece at a time, as a pipe would.
class MemoryInput : public Age::Input
{
public:
    explicit MemoryInput(QByteArray data, qint64 piece = 1 << 30)
        : m_data(std::move(data)), m_piece(piece)
    {
    }
    qint64 read(char* data, qint64 maxBytes) override
    {
        const qint64 n = qMin(qMin(maxBytes, m_piece), qint64(m_data.size()) - m_at);
        std::memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 position() const { return m_at; }

private:
    QByteArray m_data;
    qint64 m_piece;
    qint64 m_at = 0;
};

class MemoryOutput : public Age::Output
{
public:
    bool write(const char* data, qint64 n) override
    {
        bytes.append(data, n);
        return true;
    }
    QByteArray bytes;
};

// A file under password at work factor logN, with a file key of its own.
inline QByteArray encodedAt(const QByteArray& plain, const QByteArray& password, int logN = 10,
                            qint64 piece = 1 << 30)
{
    const QByteArray fileKey = Age::randomBytes(Age::FileKeySize);
    const QByteArray header =
        Age::scryptHeader(fileKey, password, Age::randomBytes(Age::SaltSize), logN);
    MemoryInput in(plain, piece);
    MemoryOutput out;
    if (header.isEmpty() || !Age::encodeWithHeader(in, out, header, fileKey))
        return {};
    return out.bytes;
}

struct Decoded {
    Age::Result result;
    QByteArray plain;
};

inline Decoded decoded(const QByteArray& file, const QString& password, qint64 piece = 1 << 30)
{
    MemoryInput in(file, piece);
    MemoryOutput out;
    const Age::Result r = Age::decode(in, out, password);
    return {r, out.bytes};
}

inline QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The armour age -a writes: padded base64 in lines of 64, LF or CR LF.
inline QByteArray armored(const QByteArray& file, const QByteArray& eol = "\n")
{
    QByteArray out = Age::ArmorBegin + eol;
    const QByteArray text = Age::base64Encode(file, true);
    for (qsizetype at = 0; at < text.size(); at += 64)
        out.append(text.mid(at, 64)).append(eol);
    out.append(Age::ArmorEnd).append(eol);
    return out;
}

// The length of a file's header, up to and including the MAC line.
inline qsizetype headerLength(const QByteArray& file)
{
    const qsizetype mac = file.indexOf("\n--- ");
    return file.indexOf('\n', mac + 1) + 1;
}

// A header of the stanzas' lines as given, with a MAC under fileKey, for refusals that must
// come before or after scrypt.
inline QByteArray craftedHeader(const QByteArray& stanzaLines, const QByteArray& fileKey)
{
    QByteArray header = QByteArray(Age::VersionLine) + "\n" + stanzaLines + "---";
    return header + " " + Age::base64Encode(Age::headerMac(fileKey, header)) + "\n";
}

inline QByteArray scryptStanza(const QByteArray& salt, const QByteArray& logN,
                               const QByteArray& body)
{
    return "-> scrypt " + salt + " " + logN + "\n" + body + "\n";
}

} // namespace AgeStreams
