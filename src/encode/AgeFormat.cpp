/*
 * Builds the text and the keys of an age password header from bytes, with base64 in both
 * directions. One file key feeds hkdfSha256, itself made of hmacSha256 calls, to give both the
 * header's MAC key and the payload key. scryptHeader chains the steps: it derives a wrapping key
 * from the password, seals the file key under it, lays out the stanza as text and appends a MAC
 * over that text. The functions share no state but the cached start of libsodium, so cryptoReady
 * must have returned true before the cryptographic ones run.
 */
#include "encode/AgeFormat.h"

#include <sodium.h>

#include <cstring>

namespace Age
{
namespace
{
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of Alphabet, with -1 for a character outside it. That includes '=', so padding left
// after base64Decode has trimmed the end is refused there.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Never null, not even for an empty view: libsodium's pointers must point somewhere.
const unsigned char* bytes(QByteArrayView v)
{
    // Static, so that the pointer stays valid after the return.
    static const unsigned char nothing = 0;
    return v.data() ? reinterpret_cast<const unsigned char*>(v.data()) : &nothing;
}

// The overload for output buffers. An input held in a non-const QByteArray has to be cast to a
// view to get the read-only one, as scryptWrapKey does with its salt.
unsigned char* bytes(QByteArray& v)
{
    return reinterpret_cast<unsigned char*>(v.data());
}
} // namespace

QByteArray base64Encode(QByteArrayView data, bool padded)
{
    QByteArray out;
    out.reserve((data.size() + 2) / 3 * 4);
    qsizetype i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = unsigned(quint8(data[i])) << 16 | unsigned(quint8(data[i + 1])) << 8 |
                           unsigned(quint8(data[i + 2]));
        out.append(Alphabet[v >> 18]).append(Alphabet[(v >> 12) & 63]);
        out.append(Alphabet[(v >> 6) & 63]).append(Alphabet[v & 63]);
    }
    const qsizetype left = data.size() - i;
    // One byte gives two characters, the low four bits of the second being zero: 'A' is 65, which
    // becomes sextets 16 and 16, "QQ".
    if (left == 1) {
        const unsigned v = unsigned(quint8(data[i])) << 16;
        out.append(Alphabet[v >> 18]).append(Alphabet[(v >> 12) & 63]);
        if (padded)
            out.append("==");
    } else if (left == 2) {
        const unsigned v = unsigned(quint8(data[i])) << 16 | unsigned(quint8(data[i + 1])) << 8;
        out.append(Alphabet[v >> 18]).append(Alphabet[(v >> 12) & 63]);
        out.append(Alphabet[(v >> 6) & 63]);
        if (padded)
            out.append('=');
    }
    return out;
}

std::optional<QByteArray> base64Decode(QByteArrayView text, bool padded)
{
    qsizetype length = text.size();
    if (padded) {
        if (length % 4 != 0)
            return std::nullopt;
        if (length > 0 && text[length - 1] == '=')
            --length;
        // At most two '=' come off, so "A===" keeps one and fails in the loop.
        if (length > 0 && text[length - 1] == '=' && length % 4 == 3)
            --length;
    }
    // A lone sextet holds no whole byte: no encoder writes one.
    if (length % 4 == 1)
        return std::nullopt;
    QByteArray out;
    out.reserve(length * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const int v = sextet(text[i]);
        if (v < 0)
            return std::nullopt;
        // At most 12 bits are pending here, so the mask drops only bits already written out. For
        // "QQ", acc is 16 * 64 + 16 = 1040 with 12 bits: 1040 >> 4 gives 65, and the four bits
        // left are zero. "QR" leaves a 1 there and is refused.
        acc = (acc << 6 | unsigned(v)) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xff));
        }
    }
    // The bits left over must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

bool cryptoReady()
{
    // sodium_init() may run more than once and from several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    randombytes_buf(out.data(), size_t(count));
    return out;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView message)
{
    crypto_auth_hmacsha256_state state;
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_init(&state, bytes(key), size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, bytes(message), quint64(message.size()));
    crypto_auth_hmacsha256_final(&state, bytes(out));
    sodium_memzero(&state, sizeof state);
    return out;
}

// Each block is the HMAC, under the extracted key, of the previous block, info and a counter
// starting at 1. A length of 40 takes two blocks, 64 bytes, cut to 40.
QByteArray hkdfSha256(QByteArrayView ikm, QByteArrayView salt, QByteArrayView info, int length)
{
    constexpr int HashLength = crypto_auth_hmacsha256_BYTES;
    // The counter is a single byte, which limits the output to 255 blocks of 32 bytes, 8160 in
    // all.
    if (length < 0 || length > 255 * HashLength)
        return {};
    const QByteArray zeroSalt(HashLength, '\0');
    QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArrayView(zeroSalt) : salt, ikm);
    QByteArray okm;
    QByteArray block;
    for (int i = 1; okm.size() < length; ++i) {
        // The previous block is taken into the message before it is wiped; on the first round it
        // is empty.
        QByteArray message = block;
        message.append(info.data(), info.size()).append(char(i));
        sodium_memzero(block.data(), size_t(block.size()));
        block = hmacSha256(prk, message);
        sodium_memzero(message.data(), size_t(message.size()));
        okm.append(block);
    }
    sodium_memzero(prk.data(), size_t(prk.size()));
    sodium_memzero(block.data(), size_t(block.size()));
    okm.truncate(length);
    return okm;
}

QByteArray scryptWrapKey(QByteArrayView password, QByteArrayView salt, int logN)
{
    // scrypt needs N above 1, and the upper bound keeps the 64-bit shift below in range.
    if (logN < 1 || logN > 62)
        return {};
    // The fixed label in front of the salt is part of the age format; without it the key would not
    // match what other age programs derive.
    QByteArray fullSalt = QByteArrayLiteral("age-encryption.org/v1/scrypt");
    fullSalt.append(salt.data(), salt.size());
    QByteArray key(32, Qt::Uninitialized);
    if (crypto_pwhash_scryptsalsa208sha256_ll(
            bytes(password), size_t(password.size()), bytes(QByteArrayView(fullSalt)),
            size_t(fullSalt.size()), quint64(1) << logN, 8, 1, bytes(key), size_t(key.size())) != 0)
        return {};
    return key;
}

// A fixed nonce demands that a key never seals two different messages. In scryptHeader the key
// depends on password and salt, so its caller has to bring a fresh salt for each file. The key
// must be 32 bytes, since libsodium is not told its length.
QByteArray sealWithZeroNonce(QByteArrayView key, QByteArrayView plain)
{
    const unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
    QByteArray out(plain.size() + crypto_aead_chacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(bytes(out), &written, bytes(plain),
                                              quint64(plain.size()), nullptr, 0, nullptr, nonce,
                                              bytes(key));
    return out;
}

std::optional<QByteArray> openWithZeroNonce(QByteArrayView key, QByteArrayView sealed)
{
    // Keeps the size below from going negative. Exactly 16 bytes is a tag over nothing, which
    // opens to an empty array rather than to nullopt.
    if (sealed.size() < crypto_aead_chacha20poly1305_ietf_ABYTES)
        return std::nullopt;
    const unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
    QByteArray out(sealed.size() - crypto_aead_chacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
    unsigned long long written = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(bytes(out), &written, nullptr, bytes(sealed),
                                                  quint64(sealed.size()), nullptr, 0, nonce,
                                                  bytes(key)) != 0)
        return std::nullopt;
    return out;
}

QByteArray headerWithoutMac(const QList<Stanza>& stanzas)
{
    QByteArray out = VersionLine;
    out.append('\n');
    for (const Stanza& s : stanzas) {
        out.append("->");
        for (const QByteArray& a : s.arguments)
            out.append(' ').append(a);
        out.append('\n');
        // A 48-byte body becomes 64 characters, so it is written as one full line and one empty
        // line; the short line is what marks the end of the body.
        const QByteArray body = base64Encode(s.body);
        // Full lines of 64, then a shorter one, empty when the body fills its last line.
        for (qsizetype at = 0;; at += 64) {
            out.append(body.mid(at, 64)).append('\n');
            if (body.size() - at < 64)
                break;
        }
    }
    out.append("---");
    return out;
}

QByteArray headerMac(QByteArrayView fileKey, QByteArrayView headerWithoutMac)
{
    // The info string keeps this key apart from the one payloadKey derives from the same file key.
    QByteArray key = hkdfSha256(fileKey, {}, "header");
    QByteArray mac = hmacSha256(key, headerWithoutMac);
    sodium_memzero(key.data(), size_t(key.size()));
    return mac;
}

QByteArray scryptHeader(QByteArrayView fileKey, QByteArrayView password, QByteArrayView salt,
                        int logN)
{
    QByteArray wrapKey = scryptWrapKey(password, salt, logN);
    if (wrapKey.isEmpty())
        return {};
    Stanza stanza;
    stanza.arguments = {"scrypt", base64Encode(salt), QByteArray::number(logN)};
    stanza.body = sealWithZeroNonce(wrapKey, fileKey);
    sodium_memzero(wrapKey.data(), size_t(wrapKey.size()));
    QByteArray header = headerWithoutMac({stanza});
    // The MAC is taken before the space is appended, because it covers the text only up to "---".
    const QByteArray mac = base64Encode(headerMac(fileKey, header));
    header.append(' ').append(mac).append('\n');
    return header;
}

// Lays out a stanza of zeros with the real lengths, then adds a space, the 43 characters of a
// 32-byte MAC and a newline. At logN 18 that makes 150 bytes. It matches scryptHeader only for a
// salt of SaltSize and a file key of FileKeySize.
qsizetype scryptHeaderSize(int logN)
{
    Stanza stanza;
    stanza.arguments = {"scrypt", base64Encode(QByteArray(SaltSize, '\0')),
                        QByteArray::number(logN)};
    stanza.body = QByteArray(FileKeySize + TagSize, '\0');
    return headerWithoutMac({stanza}).size() + 1 + 43 + 1;
}

QByteArray payloadKey(QByteArrayView fileKey, QByteArrayView nonce)
{
    return hkdfSha256(fileKey, nonce, "payload");
}

void chunkNonce(quint64 counter, bool last, unsigned char nonce[12])
{
    std::memset(nonce, 0, 12);
    // The counter's eight bytes fill positions 10 down to 3, and the first three stay zero. Chunk
    // 258, if last, ends in 1, 2, 1.
    for (int i = 10; i >= 3; --i) {
        nonce[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    nonce[11] = last ? 1 : 0;
}

} // namespace Age
