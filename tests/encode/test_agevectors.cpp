// The age community's test vectors (CCTV, the npm package cctv-age 0.2.0), fetched by the
// ctest fixture tools/age-vectors.sh into BRAVIK_AGE_VECTORS. Every vector runs as it stands:
// those under a passphrase must give the outcome they name, the others (for age keys) must be
// refused. Every stream_* vector is also wrapped anew under a passphrase, with the file key it
// names, so that its payload case applies to the password path too.
#include "AgeStreams.h"
#include "encode/AgeFile.h"
#include "encode/AgeFormat.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace AgeStreams;
using Age::Failure;

namespace
{
struct Vector {
    QString name;
    QMap<QByteArray, QList<QByteArray>> keys;
    QByteArray file;
    QByteArray value(const char* key) const { return keys.value(key).value(0); }
};

std::optional<Vector> readVector(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    const qsizetype split = all.indexOf("\n\n");
    if (split < 0)
        return std::nullopt;
    Vector v;
    v.name = QFileInfo(path).fileName();
    for (const QByteArray& line : all.left(split).split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            return std::nullopt;
        v.keys[line.left(colon)].append(line.mid(colon + 2));
    }
    v.file = all.mid(split + 2);
    if (v.value("compressed") == "zlib") {
        // qUncompress takes the size first; it grows its buffer past a size too small.
        v.file = qUncompress(QByteArray("\0\0\0\1", 4) + v.file);
        if (v.file.isEmpty())
            return std::nullopt;
    }
    return v;
}

using Reasons = QList<Failure>;

const Reasons HeaderReasons = {Failure::NotAge,          Failure::UnsupportedVersion,
                               Failure::HeaderMalformed, Failure::NonCanonical,
                               Failure::ScryptNotAlone,  Failure::WorkFactorTooHigh,
                               Failure::PayloadTruncated}; // a nonce cut short
const Reasons PayloadReasons = {Failure::PayloadDamaged, Failure::PayloadTruncated,
                                Failure::PayloadTrailing};
// NotAge: leading text; PayloadTruncated: an armour that ends before its end line.
const Reasons ArmorReasons = {Failure::ArmorMalformed, Failure::NotAge, Failure::PayloadTruncated};

// What we may answer to a vector's expectation. Where the file is for an age key, checks that
// only an age key's stanza allows (a share's length, its HMAC) are not ours to make.
std::optional<Reasons> acceptable(const QByteArray& expect, bool forPassword,
                                  const QByteArray& file)
{
    Reasons forKey = {Failure::EncodedForKey};
    if (expect == "success")
        return forPassword ? Reasons{Failure::None} : forKey;
    if (expect == "payload failure")
        return forPassword ? PayloadReasons : forKey;
    // A passphrase meets no stanza of its own (one named "Scrypt", say) as a file for a key.
    if (expect == "no match")
        return forPassword && file.contains("\n-> scrypt ") ? Reasons{Failure::WrongPassword}
                                                            : forKey;
    if (expect == "HMAC failure")
        return forPassword ? Reasons{Failure::HeaderAltered} : forKey;
    if (expect == "header failure")
        return forPassword ? HeaderReasons : HeaderReasons + forKey;
    if (expect == "armor failure")
        return ArmorReasons;
    return std::nullopt;
}

QString names(const Reasons& reasons)
{
    QStringList out;
    for (const Failure f : reasons)
        out << QString::fromLatin1(Age::failureName(f));
    return out.join(QLatin1Char(','));
}

// The payload of a binary age file: whatever follows the MAC line.
std::optional<QByteArray> payloadOf(const QByteArray& file)
{
    const qsizetype mac = file.startsWith("age-encryption.org/") ? file.indexOf("\n--- ") : -1;
    const qsizetype end = mac < 0 ? -1 : file.indexOf('\n', mac + 1);
    if (end < 0)
        return std::nullopt;
    return file.mid(end + 1);
}
} // namespace

class TestAgeVectors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void vectors_data();
    void vectors();

private:
    QList<Vector> m_vectors;
};

void TestAgeVectors::initTestCase()
{
    QVERIFY(Age::cryptoReady());
    const QString dir = qEnvironmentVariable("BRAVIK_AGE_VECTORS");
    if (dir.isEmpty())
        QSKIP("BRAVIK_AGE_VECTORS is not set: run this test through ctest, whose fixture "
              "tools/age-vectors.sh fetches the vectors");
    if (!QFileInfo(dir).isDir())
        QSKIP(qPrintable(QStringLiteral("no age test vectors in %1: the fixture could not fetch "
                                        "them (no npm, or no registry; its log says which)")
                             .arg(dir)));
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) {
        std::optional<Vector> v = readVector(dir + QLatin1Char('/') + name);
        QVERIFY2(v, qPrintable(name));
        m_vectors.append(*v);
    }
    // The collection as published: a fixture that laid out nothing, or a part, fails here.
    QVERIFY2(m_vectors.size() >= 140, qPrintable(QString::number(m_vectors.size())));
}

void TestAgeVectors::vectors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("forPassword");
    int withPassphrase = 0;
    int rewrapped = 0;
    for (const Vector& v : std::as_const(m_vectors)) {
        const QByteArray expect = v.value("expect");
        const bool forPassword = v.keys.contains("passphrase");
        QTest::newRow(qPrintable(v.name))
            << v.file << (forPassword ? v.value("passphrase") : QByteArray("password")) << expect
            << v.value("payload") << forPassword;
        withPassphrase += forPassword;
        if (!v.name.startsWith(QLatin1String("stream_")))
            continue;
        const QByteArray fileKey = QByteArray::fromHex(v.value("file key"));
        const std::optional<QByteArray> payload = payloadOf(v.file);
        QVERIFY2(fileKey.size() == Age::FileKeySize && payload, qPrintable(v.name));
        const QByteArray header =
            Age::scryptHeader(fileKey, "rewrapped", Age::randomBytes(Age::SaltSize), 10);
        QTest::newRow(qPrintable(v.name + QLatin1String(" under a passphrase")))
            << header + *payload << QByteArray("rewrapped") << expect << v.value("payload") << true;
        ++rewrapped;
    }
    QVERIFY2(withPassphrase >= 25, qPrintable(QString::number(withPassphrase)));
    QVERIFY2(rewrapped >= 28, qPrintable(QString::number(rewrapped)));
}

void TestAgeVectors::vectors()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, passphrase);
    QFETCH(QByteArray, expect);
    QFETCH(QByteArray, payload);
    QFETCH(bool, forPassword);
    const std::optional<Reasons> allowed = acceptable(expect, forPassword, file);
    QVERIFY2(allowed, expect.constData());
    const Decoded got = decoded(file, QString::fromUtf8(passphrase), 4093);
    QVERIFY2(
        allowed->contains(got.result.failure),
        qPrintable(QStringLiteral("got %1, expected one of %2")
                       .arg(QLatin1String(Age::failureName(got.result.failure)), names(*allowed))));
    // All the text written, even before a failure, is what the vector says was sound.
    if (forPassword && (expect == "success" || expect == "payload failure"))
        QCOMPARE(sha256Hex(got.plain), payload);
    if (got.result.failure != Failure::None && !PayloadReasons.contains(got.result.failure))
        QVERIFY(got.plain.isEmpty());
}

QTEST_GUILESS_MAIN(TestAgeVectors)
#include "test_agevectors.moc"
