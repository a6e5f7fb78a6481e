// The age stream on its own: base64, HKDF, round trips across the chunk and batch borders,
// every refusal, cut, extended and altered payloads, the armour, and bounded streaming.
#include "AgeStreams.h"
#include "encode/AgeFile.h"
#include "encode/AgeFormat.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace AgeStreams;
using Age::Failure;

Q_DECLARE_METATYPE(Age::Failure)

namespace
{
const QByteArray Password = "correct horse";

QByteArray randomPlain(qsizetype n, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    for (qsizetype i = n / 4 * 4; i < n; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// Generates its bytes as they are read, and notes how far ahead of a writer it got.
class GeneratedInput : public Age::Input
{
public:
    explicit GeneratedInput(qint64 size) : m_size(size) {}
    qint64 read(char* data, qint64 maxBytes) override
    {
        const qint64 n = qMin(maxBytes, m_size - m_at);
        for (qint64 i = 0; i < n; ++i)
            data[i] = char(((m_at + i) * 2654435761u) >> 13);
        m_at += n;
        if (m_written)
            m_maxLead = qMax(m_maxLead, m_at - *m_written);
        return n;
    }
    qint64 m_size;
    qint64 m_at = 0;
    const qint64* m_written = nullptr;
    qint64 m_maxLead = 0;
};

class HashingOutput : public Age::Output
{
public:
    bool write(const char* data, qint64 n) override
    {
        hash.addData(QByteArrayView(data, n));
        written += n;
        return true;
    }
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 written = 0;
};

// A writer that, as a file, can write again over what it holds.
class RewritableOutput : public MemoryOutput
{
public:
    bool canRewrite() const override { return true; }
    bool rewrite(qint64 position, const char* data, qint64 n) override
    {
        if (position < 0 || position + n > bytes.size())
            return false;
        bytes.replace(position, n, QByteArray(data, n));
        ++rewrites;
        return true;
    }
    int rewrites = 0;
};

// As HashingOutput, but rewritable: it keeps nothing of what it is given.
class DiscardingOutput : public Age::Output
{
public:
    bool write(const char*, qint64 n) override
    {
        written += n;
        return true;
    }
    bool canRewrite() const override { return true; }
    bool rewrite(qint64 position, const char*, qint64 n) override
    {
        return position >= 0 && position + n <= written;
    }
    qint64 written = 0;
};
} // namespace

class TestAge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(Age::cryptoReady()); }
    void base64_data();
    void base64();
    void base64Refuses_data();
    void base64Refuses();
    void hkdf_data();
    void hkdf();
    void chunkNonces();
    void roundTrip_data();
    void roundTrip();
    void encodeUsesWorkFactor18_data();
    void encodeUsesWorkFactor18();
    void scryptWithoutMemoryStopsThePayload();
    void headerSizeIsKnownAhead_data();
    void headerSizeIsKnownAhead();
    void filesBothWays();
    void emptyPasswordIsRefused();
    void passwordIsUtf8();
    void refusals_data();
    void refusals();
    void armour_data();
    void armour();
    void looksLikeAge_data();
    void looksLikeAge();
    void cancel();
    void boundedStreaming();
};

void TestAge::base64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("padded");
    // RFC 4648's own examples, then every byte value.
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE")
                           << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy")
                            << QByteArray("Zm9vYmFy");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QTest::newRow("all bytes") << all << all.toBase64(QByteArray::OmitTrailingEquals)
                               << all.toBase64();
}

void TestAge::base64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, padded);
    QCOMPARE(Age::base64Encode(bytes), raw);
    QCOMPARE(Age::base64Encode(bytes, true), padded);
    QCOMPARE(Age::base64Decode(raw).value_or("wrong"), bytes);
    QCOMPARE(Age::base64Decode(padded, true).value_or("wrong"), bytes);
}

void TestAge::base64Refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("padded");
    QTest::newRow("lone sextet") << QByteArray("Zm9vY") << false;
    QTest::newRow("unused bits set, one byte") << QByteArray("Zh") << false;
    QTest::newRow("unused bits set, two bytes") << QByteArray("Zm9") << false;
    QTest::newRow("padding where none belongs") << QByteArray("Zg==") << false;
    QTest::newRow("one pad where none belongs") << QByteArray("Zm8=") << false;
    QTest::newRow("url alphabet") << QByteArray("-_-_") << false;
    QTest::newRow("blank inside") << QByteArray("Zm9 v") << false;
    QTest::newRow("line end") << QByteArray("Zm9v\n") << false;
    QTest::newRow("padded without padding") << QByteArray("Zg") << true;
    QTest::newRow("padded, unused bits set") << QByteArray("Zh==") << true;
    QTest::newRow("padded, three pads") << QByteArray("Z===") << true;
    QTest::newRow("padded, pad in the middle") << QByteArray("Zg==Zm9v") << true;
    QTest::newRow("padded, too much padding") << QByteArray("Zm9v====") << true;
}

void TestAge::base64Refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, padded);
    QVERIFY(!Age::base64Decode(text, padded).has_value());
}

void TestAge::hkdf_data()
{
    QTest::addColumn<QByteArray>("ikm");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("okm");
    auto range = [](int from, int to) {
        QByteArray b;
        for (int i = from; i <= to; ++i)
            b.append(char(i));
        return b;
    };
    // RFC 5869, appendix A, the SHA-256 cases.
    QTest::newRow("A.1 basic") << QByteArray(22, 0x0b) << range(0x00, 0x0c) << range(0xf0, 0xf9)
                               << QByteArray::fromHex(
                                      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56"
                                      "ecc4c5bf34007208d5b887185865");
    QTest::newRow("A.2 long inputs")
        << range(0x00, 0x4f) << range(0x60, 0xaf) << range(0xb0, 0xff)
        << QByteArray::fromHex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                               "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                               "cc30c58179ec3e87c14c01d5c1f3434f1d87");
    QTest::newRow("A.3 no salt, no info")
        << QByteArray(22, 0x0b) << QByteArray() << QByteArray()
        << QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                               "9d201395faa4b61a96c8");
}

void TestAge::hkdf()
{
    QFETCH(QByteArray, ikm);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, okm);
    QCOMPARE(Age::hkdfSha256(ikm, salt, info, int(okm.size())).toHex(), okm.toHex());
    // A shorter output is the longer one's start.
    QCOMPARE(Age::hkdfSha256(ikm, salt, info, 7), okm.left(7));
}

void TestAge::chunkNonces()
{
    unsigned char nonce[12];
    Age::chunkNonce(0, false, nonce);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(nonce), 12).toHex(), "000000000000000000000000");
    Age::chunkNonce(0x0102030405060708ull, true, nonce);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(nonce), 12).toHex(), "000000010203040506070801");
}

void TestAge::roundTrip_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("piece");
    const qsizetype chunk = Age::ChunkSize;
    const qsizetype batch = 8 * chunk;
    QTest::newRow("empty") << qsizetype(0) << qint64(1 << 30);
    QTest::newRow("one byte") << qsizetype(1) << qint64(1 << 30);
    QTest::newRow("chunk less one") << chunk - 1 << qint64(1 << 30);
    QTest::newRow("one full chunk") << chunk << qint64(1 << 30);
    QTest::newRow("chunk and one") << chunk + 1 << qint64(1 << 30);
    QTest::newRow("one full batch") << batch << qint64(1 << 30);
    QTest::newRow("batch and one") << batch + 1 << qint64(1 << 30);
    QTest::newRow("many batches, odd end") << 5 * batch + 3 * chunk + 77 << qint64(1 << 30);
    QTest::newRow("many batches, full end") << 4 * batch << qint64(1 << 30);
    QTest::newRow("short reads") << 2 * batch + 1000 << qint64(4093);
    QTest::newRow("byte reads") << chunk + 3 << qint64(1);
}

void TestAge::roundTrip()
{
    QFETCH(qsizetype, size);
    QFETCH(qint64, piece);
    const QByteArray plain = randomPlain(size, quint32(size));
    const QByteArray file = encodedAt(plain, Password, 10, piece);
    QVERIFY(!file.isEmpty());
    const qsizetype chunks = qMax<qsizetype>(1, (size + Age::ChunkSize - 1) / Age::ChunkSize);
    QCOMPARE(file.size(), headerLength(file) + Age::NonceSize + size + chunks * Age::TagSize);
    const Decoded back = decoded(file, QString::fromUtf8(Password), piece);
    QCOMPARE(Age::failureName(back.result.failure), "none");
    QCOMPARE(back.result.plainBytes, qint64(size));
    QVERIFY(back.plain == plain);
    // The file key and nonce are fresh each time.
    QVERIFY(encodedAt(plain, Password, 10) != file);
}

void TestAge::encodeUsesWorkFactor18_data()
{
    // A writer that can only append gets the header first; one that can write again gets
    // room for it, the payload sealed while scrypt runs, and the header last.
    QTest::addColumn<bool>("rewritable");
    QTest::newRow("appends only") << false;
    QTest::newRow("rewritable") << true;
}

void TestAge::encodeUsesWorkFactor18()
{
    QFETCH(bool, rewritable);
    const QByteArray plain = randomPlain(100000, 3);
    MemoryInput in(plain);
    RewritableOutput rewriting;
    MemoryOutput appending;
    MemoryOutput& out = rewritable ? rewriting : appending;
    const Age::Result r = Age::encode(in, out, QString::fromUtf8(Password));
    QVERIFY(r);
    QCOMPARE(rewriting.rewrites, rewritable ? 1 : 0);
    QCOMPARE(r.plainBytes, qint64(plain.size()));
    const QList<QByteArray> lines = out.bytes.left(headerLength(out.bytes)).split('\n');
    QCOMPARE(lines.at(0), "age-encryption.org/v1");
    const QList<QByteArray> args = lines.at(1).split(' ');
    QCOMPARE(args.size(), 4);
    QCOMPARE(args.at(0), "->");
    QCOMPARE(args.at(1), "scrypt");
    QCOMPARE(Age::base64Decode(args.at(2)).value_or(QByteArray()).size(), 16);
    QCOMPARE(args.at(3), "18");
    QCOMPARE(lines.at(2).size(), 43);
    QVERIFY(lines.at(3).startsWith("--- "));
    const Decoded back = decoded(out.bytes, QString::fromUtf8(Password));
    QVERIFY(back.result);
    QVERIFY(back.plain == plain);
}

// When scrypt cannot have its memory the encode fails as such, and does not seal the rest of
// a large file first.
void TestAge::scryptWithoutMemoryStopsThePayload()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the memory limit is set with setrlimit");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer reserves more address space than any limit leaves");
#else
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // Room for the stream's threads and batches, not for scrypt's 256 MiB; one malloc arena,
        // as each thread's own would reserve 64 MiB of address space.
        mallopt(M_ARENA_MAX, 1);
        rlimit limit{};
        QFile status(QStringLiteral("/proc/self/status"));
        qint64 used = 0;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    used = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        limit.rlim_cur = limit.rlim_max = rlim_t(used + (200ll << 20));
        if (used <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        const qint64 size = 8ll << 30;
        GeneratedInput in(size);
        DiscardingOutput out;
        const Age::Result r = Age::encode(in, out, QString::fromUtf8(Password));
        ::_exit(r.failure != Failure::NoMemory ? 4 : r.plainBytes >= size ? 5 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status), QByteArray::number(WTERMSIG(status)));
    QVERIFY2(WEXITSTATUS(status) != 3, "the limit could not be set");
    QVERIFY2(WEXITSTATUS(status) != 4, "the encode did not fail for want of memory");
    QVERIFY2(WEXITSTATUS(status) != 5, "the whole payload was sealed first");
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestAge::headerSizeIsKnownAhead_data()
{
    QTest::addColumn<int>("logN");
    QTest::newRow("one digit") << 9;
    QTest::newRow("two digits") << 10;
}

void TestAge::headerSizeIsKnownAhead()
{
    QFETCH(int, logN);
    const QByteArray header =
        Age::scryptHeader(Age::randomBytes(16), Password, Age::randomBytes(16), logN);
    QCOMPARE(header.size(), Age::scryptHeaderSize(logN));
}

// Through files, whose space is set aside while scrypt runs: the files come out exactly as
// long as what was written.
void TestAge::filesBothWays()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray plain = randomPlain(20 * Age::ChunkSize + 99, 17);
    QFile source(dir.filePath(QStringLiteral("plain")));
    QVERIFY(source.open(QIODevice::ReadWrite));
    QCOMPARE(source.write(plain), plain.size());
    QVERIFY(source.seek(0));
    QFile encoded(dir.filePath(QStringLiteral("encoded")));
    QVERIFY(encoded.open(QIODevice::ReadWrite));
    {
        Age::DeviceInput in(source);
        Age::DeviceOutput out(encoded);
        QCOMPARE(in.remaining(), qint64(plain.size()));
        QVERIFY(Age::encode(in, out, QString::fromUtf8(Password)));
    }
    QVERIFY(encoded.flush());
    QCOMPARE(QFileInfo(encoded.fileName()).size(),
             Age::scryptHeaderSize(18) + 16 + plain.size() + 21 * 16);
    QVERIFY(encoded.seek(0));
    QFile back(dir.filePath(QStringLiteral("back")));
    QVERIFY(back.open(QIODevice::ReadWrite));
    {
        Age::DeviceInput in(encoded);
        Age::DeviceOutput out(back);
        QVERIFY(Age::decode(in, out, QString::fromUtf8(Password)));
    }
    QVERIFY(back.flush());
    QCOMPARE(QFileInfo(back.fileName()).size(), qint64(plain.size()));
    QVERIFY(back.seek(0));
    QVERIFY(back.readAll() == plain);
}

void TestAge::emptyPasswordIsRefused()
{
    MemoryInput in("text");
    MemoryOutput out;
    QCOMPARE(Age::encode(in, out, QString()).failure, Failure::EmptyPassword);
    QVERIFY(out.bytes.isEmpty());
}

void TestAge::passwordIsUtf8()
{
    const QString password = QStringLiteral("gr\u00fc\u00dfe \u263a");
    const QByteArray file = encodedAt("plain", password.toUtf8());
    QVERIFY(decoded(file, password).result);
    // The same letters as Latin-1 bytes are another password.
    QCOMPARE(decoded(file, QString::fromLatin1(password.toUtf8())).result.failure,
             Failure::WrongPassword);
}

void TestAge::refusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<qint64>("released"); // plain bytes written before the failure

    const QString pw = QString::fromUtf8(Password);
    const qsizetype chunk = Age::ChunkSize;
    const QByteArray plain = randomPlain(3 * chunk + 500, 7);
    const QByteArray good = encodedAt(plain, Password);
    const qsizetype payload = headerLength(good) + Age::NonceSize;
    const qsizetype sealed = Age::SealedChunkSize;
    const QByteArray fileKey = Age::randomBytes(16);
    const QByteArray salt = Age::base64Encode(Age::randomBytes(16));
    const QByteArray body = Age::base64Encode(Age::randomBytes(32));
    const QByteArray x25519 = "-> X25519 " + Age::base64Encode(Age::randomBytes(32)) + "\n" +
                              Age::base64Encode(Age::randomBytes(32)) + "\n";
    const QByteArray tail = Age::randomBytes(16 + 40);

    QTest::newRow("wrong password")
        << good << "correct horse " << Failure::WrongPassword << qint64(0);
    QTest::newRow("empty password") << good << QString() << Failure::WrongPassword << qint64(0);
    QTest::newRow("empty file") << QByteArray() << pw << Failure::NotAge << qint64(0);
    QTest::newRow("not age") << QByteArray("hello, world\n") << pw << Failure::NotAge << qint64(0);
    QTest::newRow("version v2") << QByteArray(good).replace("org/v1", "org/v2") << pw
                                << Failure::UnsupportedVersion << qint64(0);
    QTest::newRow("version line only")
        << QByteArray("age-encryption.org/v1\n") << pw << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("no stanza") << QByteArray(Age::VersionLine) + "\n--- " + body + "\n"
                               << pw << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("header lines end in CR LF") << QByteArray(good).replace("\n-> ", "\r\n-> ") << pw
                                               << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("scrypt beside X25519")
        << craftedHeader(scryptStanza(salt, "10", body) + x25519, fileKey) + tail << pw
        << Failure::ScryptNotAlone << qint64(0);
    QTest::newRow("two scrypt stanzas")
        << craftedHeader(scryptStanza(salt, "10", body) + scryptStanza(salt, "10", body), fileKey) +
               tail
        << pw << Failure::ScryptNotAlone << qint64(0);
    QTest::newRow("for an age key")
        << craftedHeader(x25519, fileKey) + tail << pw << Failure::EncodedForKey << qint64(0);
    QTest::newRow("work factor 23") << craftedHeader(scryptStanza(salt, "23", body), fileKey) + tail
                                    << pw << Failure::WorkFactorTooHigh << qint64(0);
    QTest::newRow("work factor 1000")
        << craftedHeader(scryptStanza(salt, "1000", body), fileKey) + tail << pw
        << Failure::WorkFactorTooHigh << qint64(0);
    QTest::newRow("work factor with leading zero")
        << craftedHeader(scryptStanza(salt, "010", body), fileKey) + tail << pw
        << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("work factor 0") << craftedHeader(scryptStanza(salt, "0", body), fileKey) + tail
                                   << pw << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("salt of 15 bytes")
        << craftedHeader(scryptStanza(Age::base64Encode(Age::randomBytes(15)), "10", body),
                         fileKey) +
               tail
        << pw << Failure::HeaderMalformed << qint64(0);
    QTest::newRow("salt not canonical")
        << craftedHeader(scryptStanza("AAAAAAAAAAAAAAAAAAAAAB", "10", body), fileKey) + tail << pw
        << Failure::NonCanonical << qint64(0);
    QTest::newRow("body of 33 bytes")
        << craftedHeader(scryptStanza(salt, "10", Age::base64Encode(Age::randomBytes(33))),
                         fileKey) +
               tail
        << pw << Failure::HeaderMalformed << qint64(0);
    {
        QByteArray altered = good;
        const qsizetype mac = altered.indexOf("\n--- ") + 5;
        altered[mac] = altered[mac] == 'A' ? 'B' : 'A';
        QTest::newRow("MAC altered") << altered << pw << Failure::HeaderAltered << qint64(0);
        QByteArray salted = good;
        const qsizetype saltAt = salted.indexOf("scrypt ") + 7;
        salted[saltAt] = salted[saltAt] == 'A' ? 'B' : 'A';
        QTest::newRow("salt altered") << salted << pw << Failure::WrongPassword << qint64(0);
    }
    QTest::newRow("no nonce") << good.left(headerLength(good)) << pw << Failure::PayloadTruncated
                              << qint64(0);
    QTest::newRow("nonce cut") << good.left(payload - 1) << pw << Failure::PayloadTruncated
                               << qint64(0);
    QTest::newRow("nonce, no chunk")
        << good.left(payload) << pw << Failure::PayloadTruncated << qint64(0);
    QTest::newRow("cut after two chunks")
        << good.left(payload + 2 * sealed) << pw << Failure::PayloadTruncated << 2 * chunk;
    QTest::newRow("cut inside the last chunk")
        << good.left(good.size() - 1) << pw << Failure::PayloadDamaged << 3 * chunk;
    QTest::newRow("cut to less than a tag")
        << good.left(payload + 3 * sealed + 15) << pw << Failure::PayloadTruncated << 3 * chunk;
    QTest::newRow("byte after a short final chunk")
        << good + "x" << pw << Failure::PayloadDamaged << 3 * chunk;
    {
        // A final chunk that is full, then more: its text is sound, the rest is not the file's.
        const QByteArray full = encodedAt(plain.left(2 * chunk), Password);
        QTest::newRow("chunk after a full final chunk")
            << full + Age::randomBytes(int(sealed)) << pw << Failure::PayloadTrailing << 2 * chunk;
        QTest::newRow("byte after a full final chunk")
            << full + "x" << pw << Failure::PayloadTrailing << 2 * chunk;
    }
    for (const qsizetype at : {qsizetype(0), sealed + 5, 3 * sealed + 3}) {
        QByteArray flipped = good;
        flipped[payload + at] = char(flipped[payload + at] ^ 0x20);
        QTest::addRow("bit flipped at %lld", qlonglong(at))
            << flipped << pw << Failure::PayloadDamaged << (at / sealed) * chunk;
    }
    {
        QByteArray swapped = good;
        const QByteArray first = good.mid(payload, sealed);
        swapped.replace(payload, sealed, good.mid(payload + sealed, sealed));
        swapped.replace(payload + sealed, sealed, first);
        QTest::newRow("chunks swapped") << swapped << pw << Failure::PayloadDamaged << qint64(0);
    }
}

void TestAge::refusals()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    QFETCH(Failure, failure);
    QFETCH(qint64, released);
    const Decoded got = decoded(file, password);
    QCOMPARE(Age::failureName(got.result.failure), Age::failureName(failure));
    QCOMPARE(qint64(got.plain.size()), released);
    QCOMPARE(got.result.plainBytes, released);
}

void TestAge::armour_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Failure>("failure");
    const QByteArray plain = randomPlain(70000, 11);
    const QByteArray file = encodedAt(plain, Password);
    const QByteArray lf = armored(file);
    QTest::newRow("as age -a writes it") << lf << Failure::None;
    QTest::newRow("CR LF") << armored(file, "\r\n") << Failure::None;
    QTest::newRow("blanks around") << " \r\n\t\n" + lf + "\n \n" << Failure::None;
    QTest::newRow("no line end at the end") << lf.chopped(1) << Failure::None;
    QTest::newRow("garbage before") << "x\n" + lf << Failure::NotAge;
    QTest::newRow("blanks then garbage") << "\n x\n" + lf << Failure::ArmorMalformed;
    QTest::newRow("garbage after") << lf + "x\n" << Failure::ArmorMalformed;
    QTest::newRow("blank at a line's end")
        << QByteArray(lf).replace(lf.indexOf('\n', 40), 1, " \n") << Failure::ArmorMalformed;
    QTest::newRow("lowercase label")
        << QByteArray(lf).replace("AGE ENCRYPTED", "age encrypted") << Failure::ArmorMalformed;
    // An armour cut anywhere is a file cut short.
    QTest::newRow("cut before the end line")
        << lf.left(lf.indexOf("-----END")) << Failure::PayloadTruncated;
    QTest::newRow("cut inside the end line")
        << lf.left(lf.indexOf("-----END") + 9) << Failure::PayloadTruncated;
    QTest::newRow("cut inside a line")
        << lf.left(lf.indexOf('\n', 200) - 10) << Failure::PayloadTruncated;
    QTest::newRow("cut inside the header") << lf.left(80) << Failure::PayloadTruncated;
    QTest::newRow("garbage instead of the end line")
        << lf.left(lf.indexOf("-----END")) + "-----FIN" << Failure::ArmorMalformed;
    QTest::newRow("short line inside")
        << QByteArray(lf).remove(lf.indexOf('\n', 40) - 4, 4) << Failure::ArmorMalformed;
    QTest::newRow("empty line inside")
        << QByteArray(lf).insert(lf.indexOf('\n', 40), "\n") << Failure::ArmorMalformed;
    {
        // 70000 plain bytes make an armour whose last line carries padding; without it the
        // line is not canonical.
        QByteArray unpadded = lf;
        const qsizetype end = unpadded.indexOf("\n-----END");
        QVERIFY(unpadded.at(end - 1) == '=');
        while (unpadded.at(end - 1) == '=')
            unpadded.remove(unpadded.lastIndexOf('=', end), 1);
        QTest::newRow("padding missing") << unpadded << Failure::ArmorMalformed;
    }
    QTest::newRow("armour of damage")
        << armored(file.left(file.size() - 3)) << Failure::PayloadDamaged;
}

void TestAge::armour()
{
    QFETCH(QByteArray, text);
    QFETCH(Failure, failure);
    for (const qint64 piece : {qint64(1) << 30, qint64(7)}) {
        const Decoded got = decoded(text, QString::fromUtf8(Password), piece);
        QCOMPARE(Age::failureName(got.result.failure), Age::failureName(failure));
        if (failure == Failure::None)
            QCOMPARE(got.plain, randomPlain(70000, 11));
    }
}

void TestAge::looksLikeAge_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("age");
    QTest::newRow("binary") << QByteArray("age-encryption.org/v1\n-> scrypt") << true;
    QTest::newRow("armour") << QByteArray("-----BEGIN AGE ENCRYPTED FILE-----\nYWdl") << true;
    QTest::newRow("armour after blanks")
        << QByteArray("\r\n  -----BEGIN AGE ENCRYPTED FILE-----") << true;
    QTest::newRow("this program's old format") << QByteArray("[tovrin]0123456789") << false;
    QTest::newRow("plain text") << QByteArray("age is just a number") << false;
    QTest::newRow("blanks before binary") << QByteArray(" age-encryption.org/v1") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestAge::looksLikeAge()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, age);
    QCOMPARE(Age::looksLikeAge(start), age);
}

void TestAge::cancel()
{
    const QByteArray plain = randomPlain(40 * Age::ChunkSize, 5);
    const QByteArray file = encodedAt(plain, Password);
    MemoryInput in(file);
    MemoryOutput out;
    Age::Options options;
    int calls = 0;
    options.progress = [&](qint64 done) {
        ++calls;
        return done < 10 * Age::ChunkSize;
    };
    const Age::Result r = Age::decode(in, out, QString::fromUtf8(Password), options);
    QCOMPARE(r.failure, Failure::Cancelled);
    QVERIFY(calls >= 2);
    QVERIFY(out.bytes.size() < plain.size());
    QVERIFY(plain.startsWith(out.bytes));
}

void TestAge::boundedStreaming()
{
    // Larger than every buffer together many times over: neither direction may read much
    // further ahead than it has written.
    const qint64 size = 96ll << 20;
    const qint64 bound = 16ll << 20;
    GeneratedInput plain(size);
    HashingOutput plainHash;
    // The file itself, kept for the decode.
    MemoryOutput file;
    {
        GeneratedInput source(size);
        const QByteArray fileKey = Age::randomBytes(16);
        const QByteArray header = Age::scryptHeader(fileKey, Password, Age::randomBytes(16), 10);
        class Tee : public Age::Output
        {
        public:
            explicit Tee(MemoryOutput& to) : m_to(to) {}
            bool write(const char* data, qint64 n) override
            {
                written += n;
                return m_to.write(data, n);
            }
            MemoryOutput& m_to;
            qint64 written = 0;
        } tee(file);
        source.m_written = &tee.written;
        QVERIFY(Age::encodeWithHeader(source, tee, header, fileKey));
        QVERIFY2(source.m_maxLead < bound, QByteArray::number(source.m_maxLead));
        char buffer[65536];
        for (qint64 n; (n = plain.read(buffer, sizeof buffer)) > 0;)
            QVERIFY(plainHash.write(buffer, n));
    }
    MemoryInput in(file.bytes);
    HashingOutput out;
    class Watched : public Age::Input
    {
    public:
        Watched(MemoryInput& in, const qint64& written) : m_in(in), m_written(written) {}
        qint64 read(char* data, qint64 maxBytes) override
        {
            const qint64 n = m_in.read(data, maxBytes);
            maxLead = qMax(maxLead, m_in.position() - m_written);
            return n;
        }
        MemoryInput& m_in;
        const qint64& m_written;
        qint64 maxLead = 0;
    } watched(in, out.written);
    QVERIFY(Age::decode(watched, out, QString::fromUtf8(Password)));
    QCOMPARE(out.written, size);
    QCOMPARE(out.hash.result(), plainHash.hash.result());
    QVERIFY2(watched.maxLead < bound, QByteArray::number(watched.maxLead));
}

QTEST_GUILESS_MAIN(TestAge)
#include "test_age.moc"
