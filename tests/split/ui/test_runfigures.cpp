/*
 * Checks that byte counts beyond the range of int still give a progress bar the right percentage,
 * and that elapsed time holds across a change of date. One shift is derived from the total and
 * applied to both the total and the count so far, which keeps their ratio.
 */
#include "controls/ProgressRules.h"
#include "split/RunFigures.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestRunFigures : public QObject
{
    Q_OBJECT
private slots:
    void progressScale_data();
    void progressScale();
    void elapsedAcrossMidnight();
};

void TestRunFigures::progressScale_data()
{
    QTest::addColumn<qint64>("total");
    const qint64 giB = qint64(1) << 30;
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(2500);
    QTest::newRow("largest 32-bit") << qint64(std::numeric_limits<int>::max());
    // One more than the largest int, so the smallest total here that needs scaling.
    QTest::newRow("2 GiB") << 2 * giB;
    QTest::newRow("4 GiB and a bit") << 4 * giB + 12345;
    QTest::newRow("1 TiB") << 1024 * giB;
}

void TestRunFigures::progressScale()
{
    QFETCH(qint64, total);
    const int shift = RunFigures::progressShift(total);
    const int max = RunFigures::scaled(total, shift);
    QVERIFY(max >= 0);
    // A shift larger than needed would fail: 2 GiB halved once is 1073741824, just above the bound
    // of 1073741823.
    if (total > std::numeric_limits<int>::max())
        QVERIFY(max > std::numeric_limits<int>::max() / 2); // no precision thrown away
    else
        QCOMPARE(max, int(total));
    for (const double fraction : {0.0, 0.004, 0.005, 1.0 / 3, 0.445, 0.5, 0.995, 1.0}) {
        const qint64 done = qint64(double(total) * fraction);
        // An empty total counts as 0 percent, avoiding a division by zero.
        const double exact = total ? 100.0 * double(done) / double(total) : 0.0;
        const QString shown = Progress::percentText(RunFigures::scaled(done, shift), 0, max);
        // The bar shows the percentage of the true byte counts (within rounding of a half).
        const int percent = shown.chopped(1).toInt();
        QVERIFY2(std::abs(percent - exact) <= 0.5 + 1e-6,
                 qPrintable(QStringLiteral("%1 of %2 shows %3").arg(done).arg(total).arg(shown)));
    }
}

void TestRunFigures::elapsedAcrossMidnight()
{
    const QDate day(2026, 12, 31);
    QCOMPARE(RunFigures::elapsedSeconds(10.0, day, 12.5, day), 2.5);
    // Half a second before midnight plus a quarter after it.
    QCOMPARE(RunFigures::elapsedSeconds(86399.5, day, 0.25, day.addDays(1)), 0.75);
    // Equal clock times two days apart: 2 * 86400.
    QCOMPARE(RunFigures::elapsedSeconds(100.0, day, 100.0, day.addDays(2)), 172800.0);
}

QTEST_MAIN(TestRunFigures)
#include "test_runfigures.moc"
