#include "encode/Module1.h"

#include <array>
#include <cstring>

namespace Module1
{
namespace
{
constexpr int32_t GeneratorModulus = 32768;
constexpr uint8_t NotSymbol = 0xFF;

// Symbol value of every byte, NotSymbol outside the alphabet.
constexpr std::array<uint8_t, 256> symbolValues = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            t[c] = uint8_t(c - 48);
        else if (c >= '?' && c <= 'Z')
            t[c] = uint8_t(c - 53);
        else if (c >= 'a' && c <= 'z')
            t[c] = uint8_t(c - 59);
        else
            t[c] = NotSymbol;
    }
    return t;
}();

constexpr uint8_t symbolCode(int v)
{
    return uint8_t(v < 10 ? v + 48 : v < 38 ? v + 53 : v + 59);
}

// The byte that replaces b under key value k; bytes outside the alphabet map to themselves.
// 16 KiB, so it stays in the first-level cache for the whole run.
constexpr std::array<std::array<uint8_t, 256>, 64> replacement = [] {
    std::array<std::array<uint8_t, 256>, 64> t{};
    for (int k = 0; k < 64; ++k)
        for (int c = 0; c < 256; ++c)
            t[k][c] = symbolValues[c] == NotSymbol ? uint8_t(c) : symbolCode(symbolValues[c] ^ k);
    return t;
}();

constexpr std::array<uint8_t, 256> isSymbol = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = symbolValues[c] == NotSymbol ? 0 : 1;
    return t;
}();

// The plain rule, one generator step per alphabet byte. Only reached with parameters no
// caller of this program produces (negative ones), where the state may leave 0..32767.
void cipherDirect(uint8_t* p, qsizetype n, int64_t a, int64_t c, int64_t x)
{
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t v = symbolValues[p[i]];
        if (v == NotSymbol)
            continue;
        x = (a * x + c) % GeneratorModulus;
        p[i] = symbolCode(v ^ int(x & 63));
    }
}

int32_t digestStep(int32_t acc, int32_t k)
{
    return (acc * k + k) % DigestModulus;
}

void appendHex16(QByteArray& out, int32_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(digits[(value >> shift) & 15]);
}
} // namespace

void cipherBytes(char* data, qsizetype size, int seed, int multiplier, int increment)
{
    const int64_t a = (4 * int64_t(multiplier) + 1) % GeneratorModulus;
    const int64_t c = (2 * int64_t(increment) + 1) % GeneratorModulus;
    auto* p = reinterpret_cast<uint8_t*>(data);
    if (size <= 0)
        return;
    const int64_t first = (a * int64_t(seed) + c) % GeneratorModulus;
    if (a < 0 || c < 0 || first < 0) {
        cipherDirect(p, size, a, c, seed);
        return;
    }
    // From here the state stays in 0..32767, and since a = 1 (mod 4) and c is odd the
    // generator runs through all 32768 states before it repeats. So the key values are
    // one table of at most one period, walked by the count of alphabet bytes seen.
    std::array<uint8_t, GeneratorModulus> keys;
    const qsizetype needed = size < GeneratorModulus ? size : GeneratorModulus;
    uint32_t x = uint32_t(first);
    for (qsizetype i = 0; i < needed; ++i) {
        keys[i] = uint8_t(x & 63);
        x = (uint32_t(a) * x + uint32_t(c)) & (GeneratorModulus - 1);
    }
    uint32_t j = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t b = p[i];
        p[i] = replacement[keys[j]][b];
        j = (j + isSymbol[b]) & (GeneratorModulus - 1);
    }
}

} // namespace Module1

void CipherText(QByteArray& text, int seed, int multiplier, int increment)
{
    if (text.isEmpty())
        return;
    Module1::cipherBytes(text.data(), text.size(), seed, multiplier, increment);
}

QByteArray PasswordDigest(const QByteArray& password)
{
    using namespace Module1;
    int32_t acc = 0;
    for (const char ch : password)
        acc = digestStep(acc + uint8_t(ch), DigestConstant1);
    for (int i = 0; i < 7; ++i)
        acc = digestStep(acc, DigestConstant2);
    QByteArray digest;
    digest.reserve(8);
    appendHex16(digest, acc & 0xFFFF);
    for (const char ch : password)
        acc = digestStep(acc + uint8_t(ch), DigestConstant2);
    for (int i = 0; i < 7; ++i)
        acc = digestStep(acc, DigestConstant1);
    appendHex16(digest, acc & 0xFFFF);
    return digest;
}
