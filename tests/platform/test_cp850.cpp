/*
 * Checks the Cp850 conversions between QString and bytes from several independent sides.
 * Hand-written pairs pin single characters, a round trip covers all 256 byte values, and iconv,
 * where installed, serves as an outside reference for the upper half of both tables. The remaining
 * tests cover the questions asked before encoding: whether text fits code page 850, and whether
 * its bytes read the same in 437.
 */
#include "platform/Cp850.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestCp850 : public QObject
{
    Q_OBJECT
private slots:
    void knownBytes_data();
    void knownBytes();
    void everyByteRoundTrips();
    void tableAgreesWithIconv_data();
    void tableAgreesWithIconv();
    void sharedWith437_data();
    void sharedWith437();
    void charactersOutsideAreRefused_data();
    void charactersOutsideAreRefused();
};

void TestCp850::knownBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("report.zip") << QByteArray("report.zip");
    // A hex escape in a C++ literal takes in every hex digit that follows. Here n and the dot end
    // it; a letter from a to f in that place would need the literal split in two.
    QTest::newRow("umlauts") << QStringLiteral("ünï.bin") << QByteArray("\x81n\x8B.bin");
    QTest::newRow("first and last") << QStringLiteral("Ç\u00A0") << QByteArray("\x80\xFF");
    // 0xD5 is the byte where code page 858 has the euro sign, so this row and the next tell the
    // two pages apart.
    QTest::newRow("box and dotless i") << QStringLiteral("╬ı") << QByteArray("\xCE\xD5");
    // encode() does not fail on a character it lacks but puts a question mark, so a caller that
    // must not lose anything has to ask canEncode() first.
    QTest::newRow("euro sign is absent") << QStringLiteral("€") << QByteArray("?");
}

void TestCp850::knownBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp850::encode(text), bytes);
}

void TestCp850::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Cp850::decode(all);
    // One UTF-16 unit for each byte, control bytes and zero included. If two bytes shared a
    // character, the encoding below could not give both of them back.
    QCOMPARE(text.size(), 256);
    QVERIFY(Cp850::canEncode(text));
    QCOMPARE(Cp850::encode(text), all);
}

void TestCp850::tableAgreesWithIconv_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::newRow("850") << QStringLiteral("CP850");
    QTest::newRow("437") << QStringLiteral("CP437");
}

void TestCp850::tableAgreesWithIconv()
{
    QFETCH(QString, codePage);
    const QString iconv = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    if (iconv.isEmpty())
        QSKIP("iconv is not installed; the table is checked against it where it is");
    QByteArray upper;
    for (int b = 0x80; b < 0x100; ++b)
        upper.append(char(b));
    QProcess p;
    p.start(iconv, {QStringLiteral("-f"), codePage, QStringLiteral("-t"), QStringLiteral("UTF-8")});
    QVERIFY(p.waitForStarted());
    p.write(upper);
    // iconv reads its input to the end, so without this it would wait for more and
    // waitForFinished() would time out.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished());
    if (p.exitCode() != 0)
        QSKIP("this iconv does not know the code page");
    const QString expected = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(codePage == QLatin1String("CP850") ? Cp850::decode(upper) : Cp850::decode437(upper),
             expected);
}

void TestCp850::sharedWith437_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shared");
    QTest::newRow("ascii") << QStringLiteral("report 2.zip") << true;
    QTest::newRow("shared letters") << QStringLiteral("éñüçÄÉß.bin") << true;
    // 850 stores ø as 0x9B, which 437 reads as ¢. The name would come back as s¢ster.bin, so the
    // two pages do not share it.
    QTest::newRow("o with stroke") << QStringLiteral("søster.bin") << false;
    QTest::newRow("capital o with stroke") << QStringLiteral("Ø.bin") << false;
    QTest::newRow("a with acute, capital") << QStringLiteral("Ángel.bin") << false;
    QTest::newRow("a with tilde") << QStringLiteral("São.bin") << false;
    // Text that 850 cannot hold counts as not shared, and the comparison through the bytes is then
    // skipped.
    QTest::newRow("not in 850 at all") << QStringLiteral("a€b") << false;
    QTest::newRow("in 437 only") << QStringLiteral("π.bin") << false;
}

void TestCp850::sharedWith437()
{
    QFETCH(QString, text);
    QFETCH(bool, shared);
    QCOMPARE(Cp850::sameIn437(text), shared);
    // Whatever the rule says, it must say what a US interpreter reads from the bytes.
    if (Cp850::canEncode(text))
        QCOMPARE(Cp850::decode437(Cp850::encode(text)) == text, shared);
}

void TestCp850::charactersOutsideAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("euro") << QStringLiteral("a€b");
    QTest::newRow("cjk") << QStringLiteral("日本");
    // The pair is not composed to ü first, although 850 has that letter.
    QTest::newRow("combining diaeresis") << QStringLiteral("u\u0308");
    QTest::newRow("emoji surrogates") << QStringLiteral("\U0001F600");
    // Code points from 0x80 to 0x9F are not bytes of the page: U+0085 is a control character,
    // while the byte 0x85 stands for à.
    QTest::newRow("c1 control") << QStringLiteral("a\u0085b");
}

void TestCp850::charactersOutsideAreRefused()
{
    QFETCH(QString, text);
    QVERIFY(!Cp850::canEncode(text));
}

QTEST_APPLESS_MAIN(TestCp850)
#include "test_cp850.moc"
