#pragma once
// The stream cipher over the 64-symbol alphabet and the password digest.
#include <QByteArray>
#include <cstdint>

namespace Module1
{
// These values are part of the encoded-file format: the stored digest and the keystream depend
// on them, so every build must use the same ones to read files another build wrote.
// They must never change.
inline constexpr int32_t DigestModulus = 1 << 20;
inline constexpr int32_t DigestConstant1 = 1907;
inline constexpr int32_t DigestConstant2 = 773;
inline constexpr int32_t DerivationModulus = 4093;
inline constexpr int32_t DerivationMultiplier1 = 977;
inline constexpr int32_t DerivationMultiplier2 = 613;
inline constexpr int32_t DerivationMultiplier3 = 859;
inline constexpr int32_t DerivationAddend1 = 311;
inline constexpr int32_t DerivationAddend2 = 547;
inline constexpr int32_t DerivationAddend3 = 101;
} // namespace Module1

// Rewrites every alphabet byte of text in place; running it twice with the same values
// restores the text. Bytes outside the alphabet stay and consume no key.
void CipherText(QByteArray& text, int seed, int multiplier, int increment);
// Eight upper-case hex digits derived from the password.
QByteArray PasswordDigest(const QByteArray& password);

namespace Module1
{
// CipherText over a raw range. Returns the generator state after the last alphabet byte (the
// seed itself when there was none): as the seed of the next call it continues the keystream,
// so a long text can go through in pieces.
int cipherBytes(char* data, qsizetype size, int seed, int multiplier, int increment);
// The same without the processor's vector instructions, so tests can hold both to one result.
int cipherBytesPortable(char* data, qsizetype size, int seed, int multiplier, int increment);
} // namespace Module1
