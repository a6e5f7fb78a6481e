/*
 * Checks the arithmetic that centres a window on a screen and converts twips to pixels, using rows
 * that pin down the rounding. An offset is the difference rounded to a whole number, ties to even,
 * and then halved toward zero; a centred position applies this to both axes.
 */
#include "platform/ui/Geometry.h"

#include <QLocale>
#include <QTest>

class TestGeometry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void centredOffset_data();
    void centredOffset();
    void centredPosition_data();
    void centredPosition();
    void twips_data();
    void twips();
};

void TestGeometry::initTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestGeometry::centredOffset_data()
{
    QTest::addColumn<double>("difference");
    QTest::addColumn<int>("offset");
    QTest::newRow("301") << 301.0 << 150;
    // Half of -301 is -150.5, which becomes -150; rounding down would give -151.
    QTest::newRow("-301 truncates toward zero") << -301.0 << -150;
    QTest::newRow("300.5 rounds to even first") << 300.5 << 150;
    // 301.5 becomes 302 and then 151. Dropping the fraction first would give 150.
    QTest::newRow("301.5 rounds to even first") << 301.5 << 151;
    QTest::newRow("zero") << 0.0 << 0;
    // 22275 / 2 = 11137.5, cut to 11137.
    QTest::newRow("large") << 28800.0 - 6525.0 << 11137;
}

void TestGeometry::centredOffset()
{
    QFETCH(double, difference);
    QFETCH(int, offset);
    QCOMPARE(Geometry::centredOffset(difference), offset);
}

void TestGeometry::centredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("main window") << QRect(0, 0, 1024, 768) << QSize(435, 259) << QPoint(294, 254);
    QTest::newRow("odd difference") << QRect(0, 0, 800, 600) << QSize(421, 205) << QPoint(189, 197);
    // The screen's origin is added: 1920 + (1024 - 424) / 2 = 2220.
    QTest::newRow("second screen")
        << QRect(1920, 0, 1024, 768) << QSize(424, 168) << QPoint(2220, 300);
    // A window that is too wide gets a negative x instead of being held at the edge: (400 - 435) /
    // 2 = -17.
    QTest::newRow("wider than the screen")
        << QRect(0, 0, 400, 300) << QSize(435, 259) << QPoint(-17, 20);
}

void TestGeometry::centredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, at);
    QCOMPARE(Geometry::centredPosition(screen, window), at);
}

void TestGeometry::twips_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // 15 twips make one pixel: 6525 / 15 = 435.
    QTest::newRow("6525") << 6525 << 435;
    QTest::newRow("15") << 15 << 1;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("195 -> 13") << 195 << 13;
    QTest::newRow("7.5 px rounds to even") << 1 * 15 * 7 + 7 << 7; // 112 twips = 7.47 px
    QTest::newRow("negative") << -150 << -10;
}

void TestGeometry::twips()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(Geometry::twipsToPixels(twips), pixels);
}

QTEST_MAIN(TestGeometry)
#include "test_geometry.moc"
