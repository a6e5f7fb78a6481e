#include "encode/Module1.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define BRAVIK_CIPHER_VECTOR 1
#include <immintrin.h>
#else
#define BRAVIK_CIPHER_VECTOR 0
#endif

namespace Module1
{
// The widths the constants must keep: no digest or derivation step may leave 32 bits.
static_assert(DigestModulus > (1 << 16) && (DigestModulus & (DigestModulus - 1)) == 0);
static_assert(DigestConstant1 % 2 == 1 && DigestConstant1 < (1 << 11));
static_assert(DigestConstant2 % 2 == 1 && DigestConstant2 < (1 << 10));
static_assert(DigestConstant1 != DigestConstant2);
static_assert((int64_t(DigestModulus) - 1 + 255) * DigestConstant1 + DigestConstant1 <= INT32_MAX);
static_assert(DerivationModulus > 0 && DerivationModulus < (1 << 12));
static_assert(DerivationMultiplier1 < (1 << 10) && DerivationMultiplier2 < (1 << 10) &&
              DerivationMultiplier3 < (1 << 10));
static_assert(DerivationAddend1 < (1 << 10) && DerivationAddend2 < (1 << 10) &&
              DerivationAddend3 < (1 << 10));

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
int cipherDirect(uint8_t* p, qsizetype n, int64_t a, int64_t c, int64_t x)
{
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t v = symbolValues[p[i]];
        if (v == NotSymbol)
            continue;
        x = (a * x + c) % GeneratorModulus;
        p[i] = symbolCode(v ^ int(x & 63));
    }
    return int(x);
}

// Walks the key cycle; count is the number of alphabet bytes so far and grows by those seen.
void cipherPortable(uint8_t* p, qsizetype n, const uint8_t* keys, uint64_t& count)
{
    uint64_t j = count;
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        p[i] = replacement[keys[j & 63]][b];
        j += isSymbol[b];
    }
    count = j;
}

// The state after steps more generator steps from x, by composing the step with itself.
uint32_t advance(uint32_t x, uint32_t a, uint32_t c, uint64_t steps)
{
    constexpr uint32_t mask = GeneratorModulus - 1;
    uint32_t totalA = 1, totalC = 0;
    while (steps) {
        if (steps & 1) {
            totalA = (totalA * a) & mask;
            totalC = (totalC * a + c) & mask;
        }
        c = ((a + 1) * c) & mask;
        a = (a * a) & mask;
        steps >>= 1;
    }
    return (totalA * x + totalC) & mask;
}

#if BRAVIK_CIPHER_VECTOR
bool vectorSupported()
{
    static const bool supported =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return supported;
}

// 32 bytes at a time, without a branch per byte: the symbol values come from table lookups by
// each byte's two halves, and each half of the block takes the 16 keys that follow its place
// in the cycle, picked by a count of the alphabet bytes before each byte. Returns how many
// bytes it did (whole blocks).
__attribute__((target("avx2,popcnt"))) qsizetype cipherVector(uint8_t* p, qsizetype n,
                                                              const uint8_t* keys, uint64_t& count)
{
    // The cycle written out past its end, so 16 keys from any place load in one go.
    alignas(32) uint8_t cycle[64 + 16];
    std::memcpy(cycle, keys, 64);
    std::memcpy(cycle + 64, keys, 16);
    const __m256i low4 = _mm256_set1_epi8(15);
    constexpr char A = 1, B = 2, C = 4, D = 8; // rows 0x3_, 0x4_, 0x5_/0x7_, 0x6_
    const __m256i rowsOfLow = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(A | B | C, A | B | C | D, A | B | C | D, A | B | C | D, A | B | C | D,
                      A | B | C | D, A | B | C | D, A | B | C | D, A | B | C | D, A | B | C | D,
                      B | C | D, B | D, B | D, B | D, B | D, A | B | D));
    const __m256i rowOfHigh =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, A, B, C, D, C, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i offsetOfHigh = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, -48, -53, -53, -59, -59, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i capOfHigh = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, -1, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    uint64_t j = count;
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(p + i);
        const __m256i b = _mm256_loadu_si256(at);
        // Alphabet bytes by their two halves: the high half picks a row, whose bit must be
        // set in the low half's entry. Rows: 0x3_ (digits and '?'), 0x4_, 0x5_ and 0x7_
        // (up to A), 0x6_ (from 1). The lookup by the low half gives 0 for bytes from 0x80.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), low4);
        const __m256i rows = _mm256_and_si256(_mm256_shuffle_epi8(rowsOfLow, b),
                                              _mm256_shuffle_epi8(rowOfHigh, high));
        const __m256i symbol = _mm256_cmpgt_epi8(rows, _mm256_setzero_si256());
        // Symbol value: code - 48, - 53 or - 59 by the high half; in row 0x3_ the cap of 10
        // brings '?' (63 - 48 = 15) to its value and leaves the digits alone.
        const __m256i value =
            _mm256_min_epu8(_mm256_add_epi8(b, _mm256_shuffle_epi8(offsetOfHigh, high)),
                            _mm256_shuffle_epi8(capOfHigh, high));

        const uint32_t mask = uint32_t(_mm256_movemask_epi8(symbol));
        const uint32_t firstHalf = uint32_t(__builtin_popcount(mask & 0xFFFF));
        const __m256i halfKeys = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(cycle + (j & 63)))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(cycle + ((j + firstHalf) & 63))), 1);
        j += uint32_t(__builtin_popcount(mask));

        // Alphabet bytes before each byte within its half (the shifts stay inside a half).
        // The sums run over -1 per alphabet byte; symbol - sum is then the count before it.
        __m256i sum = _mm256_add_epi8(symbol, _mm256_slli_si256(symbol, 1));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 2));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 4));
        sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 8));
        const __m256i key = _mm256_shuffle_epi8(halfKeys, _mm256_sub_epi8(symbol, sum));

        // Back from symbol value to code: +48 below 10, +53 below 38, +59 above.
        const __m256i w = _mm256_xor_si256(value, key);
        const __m256i below10 = _mm256_cmpgt_epi8(_mm256_set1_epi8(10), w);
        const __m256i below38 = _mm256_cmpgt_epi8(_mm256_set1_epi8(38), w);
        const __m256i code =
            _mm256_add_epi8(_mm256_add_epi8(w, _mm256_set1_epi8(59)),
                            _mm256_add_epi8(_mm256_and_si256(below38, _mm256_set1_epi8(-6)),
                                            _mm256_and_si256(below10, _mm256_set1_epi8(-5))));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(b, code, symbol));
    }
    count = j;
    return i;
}
#endif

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

namespace
{
int cipher(char* data, qsizetype size, int seed, int multiplier, int increment, bool vector)
{
    auto* p = reinterpret_cast<uint8_t*>(data);
    const int64_t a = (4 * int64_t(multiplier) + 1) % GeneratorModulus;
    const int64_t c = (2 * int64_t(increment) + 1) % GeneratorModulus;
    const int64_t first = (a * int64_t(seed) + c) % GeneratorModulus;
    if (a < 0 || c < 0 || first < 0)
        return cipherDirect(p, size, a, c, seed);
    // From here the state stays in 0..32767. Its low 6 bits, the key value, depend only on the
    // low 6 bits before, and as a = 1 (mod 4) and c is odd they run through all 64 values
    // before repeating: the keystream is a cycle of 64, walked by the count of alphabet bytes.
    uint8_t keys[64];
    uint32_t x = uint32_t(first);
    for (uint8_t& k : keys) {
        k = uint8_t(x & 63);
        x = (uint32_t(a) * x + uint32_t(c)) & (GeneratorModulus - 1);
    }
    qsizetype done = 0;
    uint64_t count = 0;
#if BRAVIK_CIPHER_VECTOR
    if (vector && vectorSupported())
        done = cipherVector(p, size, keys, count);
#else
    Q_UNUSED(vector);
#endif
    if (size > done)
        cipherPortable(p + done, size - done, keys, count);
    if (count == 0)
        return seed;
    return int(advance(uint32_t(first), uint32_t(a), uint32_t(c), count - 1));
}

} // namespace

int cipherBytes(char* data, qsizetype size, int seed, int multiplier, int increment)
{
    return cipher(data, size, seed, multiplier, increment, true);
}

int cipherBytesPortable(char* data, qsizetype size, int seed, int multiplier, int increment)
{
    return cipher(data, size, seed, multiplier, increment, false);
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
