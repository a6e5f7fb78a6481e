/*
 * Checks how text is read as a number, how numbers and dates are written as text, and how the
 * clock is read. Most checks come in pairs: a _data function fills a table and the function of the
 * same name runs once for each row. The expected texts hold only under the C locale, which is set
 * as the process default before the first check. The default locale and the clock are shared by
 * the whole process, so the checks that change them put them back.
 */
#include "platform/Clock.h"
#include "platform/NumberForms.h"

#include <QLocale>
#include <QTest>

// There is no cleanup slot here, so a function that changes the locale or the clock must restore
// it itself.
class TestNumberForms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void numericText_data();
    void numericText();
    void wholeValue_data();
    void wholeValue();
    void pattern_data();
    void pattern();
    void patternUsesLocaleSeparator();
    void generalDate();
    void clockSeconds();
};

void TestNumberForms::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestNumberForms::numericText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "1440" << true << 1440.0;
    QTest::newRow("blanks around") << "  2  " << true << 2.0;
    QTest::newRow("decimal") << "1.5" << true << 1.5;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("minus") << "-3" << true << -3.0;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("exponent") << "1E3" << true << 1000.0;
    QTest::newRow("exponent signed") << "2.5e-1" << true << 0.25;
    // Where numeric is false the value column is never compared; 0.0 only fills the place.
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("lone sign") << "-" << false << 0.0;
    QTest::newRow("lone point") << "." << false << 0.0;
    QTest::newRow("exponent without digits") << "1E" << false << 0.0;
    QTest::newRow("thousands separator") << "1,440" << false << 0.0;
    QTest::newRow("blank inside") << "14 40" << false << 0.0;
    QTest::newRow("hex") << "&H10" << false << 0.0;
    QTest::newRow("sign after blank") << " - 3" << false << 0.0;
}

void TestNumberForms::numericText()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    QCOMPARE(Numbers::isNumeric(text), numeric);
    const auto v = Numbers::value(text);
    // Both calls must agree: value() is empty exactly where isNumeric() says false, and is read
    // only where it holds something.
    QCOMPARE(v.has_value(), numeric);
    if (numeric)
        QCOMPARE(*v, value);
}

void TestNumberForms::wholeValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("whole");
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding half up would pass
    // the second row but not the first.
    QTest::newRow("2.5 to even") << "2.5" << 2.0;
    QTest::newRow("3.5 to even") << "3.5" << 4.0;
    QTest::newRow("1440.5") << "1440.5" << 1440.0;
    QTest::newRow("1441.5") << "1441.5" << 1442.0;
    QTest::newRow("-2.5") << "-2.5" << -2.0;
    QTest::newRow("0.4") << "0.4" << 0.0;
    QTest::newRow("2.6") << "2.6" << 3.0;
    // The exponent counts before the rounding: 1.5E1 is 15, while rounding 1.5 first would lead to
    // 20.
    QTest::newRow("exponent") << "1.5E1" << 15.0;
}

void TestNumberForms::wholeValue()
{
    QFETCH(QString, text);
    QFETCH(double, whole);
    QCOMPARE(*Numbers::wholeValue(text), whole);
}

void TestNumberForms::pattern_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    // A # leaves out a whole part of zero, while the two 0 after the point always show.
    QTest::newRow("#.00 quarter") << 0.25 << "#.00"
                                  << ".25";
    QTest::newRow("#.00 half") << 0.5 << "#.00"
                               << ".50";
    QTest::newRow("#.00 zero") << 0.0 << "#.00"
                               << ".00";
    QTest::newRow("#.00 12.345 rounds up") << 12.345 << "#.00"
                                           << "12.35";
    // The double nearest to 1.005 lies just below it, so rounding its exact binary value would
    // give 1.00; the decimal reading is wanted.
    QTest::newRow("#.00 1.005 rounds up") << 1.005 << "#.00"
                                          << "1.01";
    QTest::newRow("#.00 negative") << -1.5 << "#.00"
                                   << "-1.50";
    QTest::newRow("#.00 negative below one") << -0.25 << "#.00"
                                             << "-.25";
    QTest::newRow("#.00 carries") << 9.999 << "#.00"
                                  << "10.00";
    QTest::newRow("#.00 large") << 86399.999 << "#.00"
                                << "86400.00";
    QTest::newRow("0.0 estimate") << 1000000.0 / 3 / 1024 << "0.0"
                                  << "325.5";
    QTest::newRow("0.0 below one") << 0.04 << "0.0"
                                   << "0.0";
    QTest::newRow("0.0 half up") << 0.05 << "0.0"
                                 << "0.1";
    // Format rounds halves away from zero, unlike wholeValue(): -2.25 becomes -2.3, not -2.2.
    QTest::newRow("0.0 negative") << -2.25 << "0.0"
                                  << "-2.3";
    QTest::newRow("0 half away") << 44.5 << "0"
                                 << "45";
    QTest::newRow("0 below half") << 0.4 << "0"
                                  << "0";
    // A negative number that rounds to zero loses its sign.
    QTest::newRow("0 negative zero") << -0.4 << "0"
                                     << "0";
    QTest::newRow("0 hundred") << 99.6 << "0"
                               << "100";
}

void TestNumberForms::pattern()
{
    QFETCH(double, x);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(Numbers::format(x, pattern), text);
}

void TestNumberForms::patternUsesLocaleSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = Numbers::format(0.25, QStringLiteral("#.00"));
    const QString estimate = Numbers::format(325.52, QStringLiteral("0.0"));
    // Restored before the comparisons, because a failed QCOMPARE returns at once and would leave
    // the German locale to later checks.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(text, QStringLiteral(",25"));
    QCOMPARE(estimate, QStringLiteral("325,5"));
}

void TestNumberForms::generalDate()
{
    const QDateTime when(QDate(2026, 12, 22), QTime(4, 5, 6));
    const QString text = Numbers::generalDate(when);
    // The C locale: short date, a blank, the long time without any zone name.
    QCOMPARE(text, QLocale::c().toString(when.date(), QLocale::ShortFormat) + " 04:05:06");
    QVERIFY(!text.contains(QStringLiteral("UTC")));
}

void TestNumberForms::clockSeconds()
{
    const double before = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    const double clock = ClockSeconds();
    const double after = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    QVERIFY(clock >= 0.0 && clock < 86400.0);
    if (after >= before) // not across midnight
        QVERIFY(clock >= before && clock <= after);
    // Adding 0.5 before the cut rounds to the nearest millisecond; QCOMPARE forgives the tiny
    // binary error of the product.
    QCOMPARE(clock * 1000, double(qint64(clock * 1000 + 0.5))); // whole milliseconds

    // A set clock moves on by its step at every reading, and reset() gives the system's back.
    Clock::setForTests(QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59, 750)), 500);
    // 23:59:59.750 is 86399.75 seconds after midnight; this reading then moves the clock on by 500
    // ms.
    QCOMPARE(ClockSeconds(), 86399.75);
    // 750 ms and 500 ms pass midnight, so the date must move on too.
    QCOMPARE(Clock::now(), QDateTime(QDate(2026, 12, 23), QTime(0, 0, 0, 250)));
    Clock::reset();
    QVERIFY(qAbs(Clock::now().msecsTo(QDateTime::currentDateTime())) < 60 * 1000);
}

QTEST_GUILESS_MAIN(TestNumberForms)
#include "test_numberforms.moc"
