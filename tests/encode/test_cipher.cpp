/*
 * Checks the password cipher and the password digest from two sides: against fixed texts, and
 * against byRule, a slow reference that handles one symbol at a time. The _data slots fill the
 * tables that the slots of the same name read row by row. The helpers ciphered and processed take
 * their text by value and return the changed copy, so a test can still compare it with the
 * original. knownText holds byRule itself to fixed answers, and fastPathsFollowTheRule then relies
 * on it for long random texts. Other tests pin single properties, such as self-inversion, bytes
 * that are passed over and state carried between calls.
 */
#include "TestFiles.h"
#include "encode/EncodedFile.h"
#include "encode/Module1.h"

#include <QRandomGenerator>
#include <QTest>

using TestFiles::randomBytes;

namespace
{
// A symbol's place in this string is its value: 0 to 9 for the digits, 10 for ?, 11 for @, 12 to
// 37 for the capitals and 38 to 63 for the small letters. There are exactly 64 symbols, so XOR
// with a six-bit key lands on a place in the string again.
const QByteArray alphabet = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The rule written out one step at a time, to hold the fast cipher to.
QByteArray byRule(QByteArray text, int seed, int multiplier, int increment)
{
    // The multiplier is thus 1 modulo 4 and the increment odd, which gives a generator modulo
    // 32768 its full period and its low six bits a period of 64. The reduced values also keep a *
    // x + c far inside 64 bits.
    const int64_t a = (4 * int64_t(multiplier) + 1) % 32768;
    const int64_t c = (2 * int64_t(increment) + 1) % 32768;
    int64_t x = seed;
    for (char& ch : text) {
        const int v = alphabet.indexOf(ch);
        if (v < 0)
            continue;
        // The state moves on only for a symbol. A negative operand leaves a negative remainder,
        // but the mask still takes the right six bits: seed 17, multiplier -3 and increment 9 give
        // a = -11, c = 19 and x = -168, and -168 & 63 is 24, the same as for 32600, its positive
        // equal modulo 32768.
        x = (a * x + c) % 32768;
        ch = alphabet.at(v ^ int(x & 63));
    }
    return text;
}

QByteArray ciphered(QByteArray text, int seed, int multiplier, int increment)
{
    CipherText(text, seed, multiplier, increment);
    return text;
}

// Takes the password first, while Process takes the text first and changes it in place.
QByteArray processed(const QByteArray& password, QByteArray text)
{
    Encoded::Process(text, password);
    return text;
}
} // namespace

class TestCipher : public QObject
{
    Q_OBJECT
private slots:
    void knownText_data();
    void knownText();
    void digestIsPinned_data();
    void digestIsPinned();
    void processIsPinned_data();
    void processIsPinned();
    void fastPathsFollowTheRule_data();
    void fastPathsFollowTheRule();
    void piecesContinueTheKeystream();
    void involution_data();
    void involution();
    void alphabetBoundaries();
    void outsideBytesConsumeNoKey();
    void digestForm();
    void emptyPassword();
};

void TestCipher::knownText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<int>("increment");
    QTest::addColumn<QByteArray>("expected");
    // With all parameters 0 the generator counts 1, 2, 3, ...: worked out by hand.
    QTest::newRow("digits by hand") << QByteArray("000") << 0 << 0 << 0 << QByteArray("123");
    // z has the value 63: 63 ^ 1 is 62, which is y, and 63 ^ 2 is 61, which is x.
    QTest::newRow("last letters by hand") << QByteArray("zz") << 0 << 0 << 0 << QByteArray("yx");
    // ? is 10 and @ is 11: 10 ^ 1 is 11, which is @, and 11 ^ 2 is 9, the digit.
    QTest::newRow("? and @ by hand") << QByteArray("?@") << 0 << 0 << 0 << QByteArray("@9");
    QTest::newRow("empty") << QByteArray() << 5 << 6 << 7 << QByteArray();
    // The low six bits of the state repeat after 64 symbols, so three copies of the alphabet give
    // the same 64 letters three times.
    QTest::newRow("whole alphabet three times")
        << alphabet + alphabet + alphabet << 1234 << 567 << 89
        << QByteArray("xRRpJZJRhhBppZphRxxJpZpxhhBJJZJhxRRpJZJRhhBppZphRxxJpZpxhhBJJZJh"
                      "xRRpJZJRhhBppZphRxxJpZpxhhBJJZJhxRRpJZJRhhBppZphRxxJpZpxhhBJJZJh"
                      "xRRpJZJRhhBppZphRxxJpZpxhhBJJZJhxRRpJZJRhhBppZphRxxJpZpxhhBJJZJh");
    // The factors are reduced modulo 32768: 4 * 100000 + 1 becomes 6785 and 2 * 70000 + 1 becomes
    // 8929. The first key has the low bits 33, and T, with the value 31, turns into 31 ^ 33 = 62,
    // which is y.
    QTest::newRow("parameters beyond their range")
        << QByteArray("The quick brown fox [jumps] over 13 lazy dogs?@") << 40000 << 100000 << 70000
        << QByteArray("yj9 mTcDs CxTkS ZPh [Sc1VB] WAmC Ps hPV1 9pCviC");
}

void TestCipher::knownText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, seed);
    QFETCH(int, multiplier);
    QFETCH(int, increment);
    QFETCH(QByteArray, expected);
    QCOMPARE(ciphered(text, seed, multiplier, increment), expected);
    QCOMPARE(byRule(text, seed, multiplier, increment), expected);
}

// Files written by one build must stay readable by every later one: these digests and the
// texts below fix the constants for good.
void TestCipher::digestIsPinned_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray() << QByteArray("7177611C");
    QTest::newRow("a") << QByteArray("a") << QByteArray("58850E60");
    QTest::newRow("secret") << QByteArray("secret") << QByteArray("FDD7A678");
    QTest::newRow("with blanks") << QByteArray("Bravik  2000") << QByteArray("873AF5D8");
    QByteArray high;
    for (int c = 128; c < 256; ++c)
        high.append(char(c));
    QTest::newRow("bytes 128 to 255") << high << QByteArray("2037CC1C");
    QTest::newRow("1000 bytes") << QByteArray(1000, 'x') << QByteArray("ED27C374");
    // The digest is two halves of four hexadecimal digits. If a half lost its leading zeros, p6
    // would give the six digits 2DB42A, and the header that holds the digest would no longer have
    // its fixed length.
    QTest::newRow("leading zeros, first half") << QByteArray("p6") << QByteArray("002DB42A");
    QTest::newRow("leading zero, second half") << QByteArray("p11") << QByteArray("AC6E0AB4");
    QTest::newRow("leading zeros, both halves") << QByteArray("p22252") << QByteArray("00B80004");
}

void TestCipher::digestIsPinned()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, digest);
    QCOMPARE(PasswordDigest(password), digest);
}

void TestCipher::processIsPinned_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    // The explicit length carries the text past its inner zero byte. It counts 40 written bytes
    // and the zero that ends the literal; neither zero is a symbol, so both come back unchanged.
    const QByteArray text("Hello, World! [tovrin] 0123456789 ?@ ~\0\xff", 41);
    QTest::newRow("secret") << QByteArray("secret") << text
                            << QByteArray("PX@eM, De8Vs! [vLD28o] MM8cssc8cc Ms ~\0\xff", 41);
    QTest::newRow("a") << QByteArray("a") << text
                       << QByteArray("5Vhca, pAmz?! [h5lMSi] 6uC?62imqO Ce ~\0\xff", 41);
    QTest::newRow("with blanks") << QByteArray("Bravik  2000") << text
                                 << QByteArray("CsGFh, w@vY3! [WAe1NL] B3FHB@dvBH 1X ~\0\xff", 41);
    QByteArray every;
    for (int c = 0; c < 256; ++c)
        every.append(char(c));
    QTest::newRow("every byte") << QByteArray("secret") << every
                                << QByteArray::fromHex(
                                       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b"
                                       "1c1d1e1f202122232425262728292a2b2c2d2e2f3838734d63634d73"
                                       "4d4d3a3b3c3d3e38637373633838384d736363734d737338634d4d63"
                                       "383838734d63635b5c5d5e5f604d734d4d38637373633838384d7363"
                                       "63734d737338634d4d63387b7c7d7e7f808182838485868788898a8b"
                                       "8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7"
                                       "a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3"
                                       "c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
                                       "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafb"
                                       "fcfdfeff");
}

void TestCipher::processIsPinned()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(processed(password, text), expected);
}

void TestCipher::fastPathsFollowTheRule_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<int>("increment");
    // Lengths around the vector block of 32 bytes and the key cycle of 64.
    for (int length : {1, 31, 32, 33, 63, 64, 65, 1000, 100003})
        QTest::addRow("%d bytes", length) << length << 4087 << 3388 << 5;
    // These are the largest values that need no reduction: 4 * 8191 + 1 is 32765 and 2 * 16383 + 1
    // is 32767, both still below 32768.
    QTest::newRow("largest values") << 5000 << 32767 << 8191 << 16383;
    QTest::newRow("seed beyond the state range") << 5000 << 40000 << 12 << 34;
    QTest::newRow("negative multiplier") << 5000 << 17 << -3 << 9;
    QTest::newRow("negative increment") << 5000 << 17 << 3 << -9;
    QTest::newRow("negative seed") << 5000 << -17 << 3 << 9;
}

void TestCipher::fastPathsFollowTheRule()
{
    QFETCH(int, length);
    QFETCH(int, seed);
    QFETCH(int, multiplier);
    QFETCH(int, increment);
    // Random bytes hold every kind of byte; a text of alphabet bytes only runs the cycle hard.
    QByteArray dense = randomBytes(length, 7);
    // The mask gives 0 to 63, so the index always falls inside the alphabet and each byte of the
    // text uses up a key.
    for (char& ch : dense)
        ch = alphabet.at(uchar(ch) & 63);
    for (const QByteArray& text : {randomBytes(length, 1), dense}) {
        const QByteArray expected = byRule(text, seed, multiplier, increment);
        QCOMPARE(ciphered(text, seed, multiplier, increment), expected);
        // The portable variant is called by name on a copy of its own, so it is held to the rule
        // whichever way CipherText takes.
        QByteArray portable = text;
        Module1::cipherBytesPortable(portable.data(), portable.size(), seed, multiplier, increment);
        QCOMPARE(portable, expected);
    }
}

void TestCipher::piecesContinueTheKeystream()
{
    const QByteArray text = randomBytes(20000, 3);
    const QByteArray whole = ciphered(text, 123, 456, 789);
    // Cuts that fall inside blocks and pieces without alphabet bytes at all.
    QByteArray pieces = text;
    pieces.replace(100, 50, QByteArray(50, '-'));
    const QByteArray wholeWithGap = ciphered(pieces, 123, 456, 789);
    int state = 123;
    qsizetype at = 0;
    // Each number is the end of a piece, and the piece from 100 to 150 holds only dashes. The
    // state returned by one call is the seed of the next; a call that returned anything else would
    // put all later symbols out of step.
    for (qsizetype cut : {1, 37, 100, 150, 1000, 1033, 19999, 20000}) {
        state = Module1::cipherBytes(pieces.data() + at, cut - at, state, 456, 789);
        at = cut;
    }
    QCOMPARE(pieces, wholeWithGap);
    QVERIFY(whole != wholeWithGap);
    // No alphabet byte: the state handed on is the seed itself.
    QByteArray none("---");
    QCOMPARE(Module1::cipherBytes(none.data(), none.size(), 4242, 1, 2), 4242);
}

void TestCipher::involution_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("random") << randomBytes(70000, 11) << QByteArray("secret");
    QTest::newRow("alphabet") << alphabet << QByteArray("a");
    QTest::newRow("one byte") << QByteArray("Q") << QByteArray("Bravik  2000");
}

void TestCipher::involution()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, password);
    // The second run undoes the first because a symbol stays a symbol: the same positions draw the
    // same keys again, and XOR with the same key twice gives back the start.
    const QByteArray once = processed(password, text);
    // This needs a first key other than 0 in the one-byte row, so another password there could
    // fail without any fault in the cipher.
    QVERIFY(once != text);
    QCOMPARE(once.size(), text.size());
    QCOMPARE(processed(password, once), text);
    QCOMPARE(ciphered(ciphered(text, 99, 1000, 2000), 99, 1000, 2000), text);
}

void TestCipher::alphabetBoundaries()
{
    QByteArray every;
    for (int c = 0; c < 256; ++c)
        every.append(char(c));
    // Every key value meets every byte over enough parameter sets.
    QSet<char> changedSymbols;
    // Multiplier 3 and increment 5 make each step 13 * x + 11. As 13 is odd, the 64 seeds give 64
    // different keys at each position, so each symbol meets key 0 once and is changed by the other
    // 63 seeds.
    for (int seed = 0; seed < 64; ++seed) {
        const QByteArray out = ciphered(every, seed, 3, 5);
        for (int c = 0; c < 256; ++c) {
            const bool inside = alphabet.contains(char(c));
            if (!inside)
                QCOMPARE(int(uchar(out.at(c))), c);
            else
                QVERIFY2(alphabet.contains(out.at(c)), qPrintable(QString::number(c)));
            if (inside && out.at(c) != char(c))
                changedSymbols.insert(char(c));
        }
    }
    QCOMPARE(changedSymbols.size(), 64);
    QVERIFY(changedSymbols.contains('?'));
    QVERIFY(changedSymbols.contains('@'));
    QCOMPARE(ciphered("[]:;<=>^_\\`{", 1, 2, 3), QByteArray("[]:;<=>^_\\`{"));
}

void TestCipher::outsideBytesConsumeNoKey()
{
    const QByteArray plain = ciphered("ab", 77, 88, 99);
    const QByteArray spaced = ciphered("a-b", 77, 88, 99);
    // The empty array in front makes + join bytes; without it the characters would be added up as
    // numbers.
    QCOMPARE(spaced, QByteArray() + plain.at(0) + '-' + plain.at(1));
    QByteArray noise("\x01[\xff]");
    QCOMPARE(ciphered(noise + "xyz" + noise, 5, 6, 7), noise + ciphered("xyz", 5, 6, 7) + noise);
}

void TestCipher::digestForm()
{
    // The fixed seed keeps the passwords the same from run to run. The upper bound is exclusive,
    // so their lengths go from 1 to 39; emptyPassword covers length 0.
    QRandomGenerator random(5);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray password = randomBytes(random.bounded(1, 40), random.generate());
        const QByteArray digest = PasswordDigest(password);
        QCOMPARE(digest.size(), 8);
        for (const char ch : digest)
            QVERIFY2((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'), digest.constData());
    }
}

void TestCipher::emptyPassword()
{
    // No password character: the generator values stay 0.
    const QByteArray text = randomBytes(3000, 9);
    QCOMPARE(processed(QByteArray(), text), ciphered(text, 0, 0, 0));
    QCOMPARE(PasswordDigest(QByteArray()).size(), 8);
}

QTEST_GUILESS_MAIN(TestCipher)
#include "test_cipher.moc"
