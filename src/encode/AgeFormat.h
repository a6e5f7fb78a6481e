#pragma once
// The pieces of the age format (age-encryption.org/v1) that the stream in AgeFile.h is made
// of: its base64, its key derivations through libsodium, and the header of a file under a
// password. Tests build files of their own from these, at work factors too small for real use.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace Age
{

inline constexpr char VersionLine[] = "age-encryption.org/v1";
inline constexpr char ArmorBegin[] = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr char ArmorEnd[] = "-----END AGE ENCRYPTED FILE-----";

inline constexpr int FileKeySize = 16;
inline constexpr int SaltSize = 16;
inline constexpr int NonceSize = 16;
inline constexpr int TagSize = 16;
inline constexpr qint64 ChunkSize = 64 * 1024;
inline constexpr qint64 SealedChunkSize = ChunkSize + TagSize;
// The least work factor (log2 of scrypt's N) an encode uses, and the most a decode accepts:
// age itself refuses more, and each step doubles the time and memory a file can demand.
inline constexpr int EncodeWorkFactor = 18;
inline constexpr int MaxWorkFactor = 22;

// Base64 of RFC 4648 in its canonical form: without padding (the header) or with it (the
// armour). Decoding refuses any other character, padding where none belongs, a length no
// encoding has, and unused bits that are not zero.
QByteArray base64Encode(QByteArrayView data, bool padded = false);
std::optional<QByteArray> base64Decode(QByteArrayView text, bool padded = false);

// False when libsodium cannot start; everything below needs it.
bool cryptoReady();
QByteArray randomBytes(int count);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView message);
// HKDF-SHA-256 of RFC 5869: extract with salt (empty: HashLen zero bytes), expand to length.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info,
                      int length = 32);
// The key that wraps the file key under a password; empty when scrypt could not run (its
// 2^logN * 1 KiB of memory was not to be had).
QByteArray scryptWrapKey(QByteArrayView password, QByteArrayView salt, int logN);
// ChaCha20-Poly1305 (IETF) under a zero nonce, as the stanzas use it. open() gives nothing
// when the tag does not check.
QByteArray sealWithZeroNonce(QByteArrayView key, QByteArrayView plain);
std::optional<QByteArray> openWithZeroNonce(QByteArrayView key, QByteArrayView sealed);

struct Stanza {
    QList<QByteArray> arguments; // the type first
    QByteArray body;             // decoded
};

// The header of a file for one password: version line, the scrypt stanza wrapping fileKey,
// and the MAC line, ready to be written in front of the payload. Empty when scrypt failed.
QByteArray scryptHeader(QByteArrayView fileKey, QByteArrayView password, QByteArrayView salt,
                        int logN);
// The size of what scryptHeader() writes at logN, known before scrypt runs.
qsizetype scryptHeaderSize(int logN);
// The header's text as written, stanza bodies wrapped at 64 columns, up to and including
// "---" (what the MAC covers).
QByteArray headerWithoutMac(const QList<Stanza>& stanzas);
QByteArray headerMac(QByteArrayView fileKey, QByteArrayView headerWithoutMac);
// The key of the payload's STREAM.
QByteArray payloadKey(QByteArrayView fileKey, QByteArrayView nonce);
// The 12-byte nonce of a chunk: its number, big endian, then 1 for the last chunk.
void chunkNonce(quint64 counter, bool last, unsigned char nonce[12]);

} // namespace Age
