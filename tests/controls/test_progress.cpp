/*
 * Drives the progress bar control as its host does: sets its properties, assigns a value, then
 * compares the picture it draws, the caption it reports and the pixels on the screen. Each test
 * builds its own bars, and where no fixed result is at hand it sets one bar against a second,
 * fresh one given the same setting. The order of calls matters throughout, because a setting shows
 * nothing until the next assignment of a value draws it. Later tests cover the change notices, the
 * refusal of numbers that do not fit, and writing to and reading from a property bag.
 */
#include "WindowDriver.h"
#include "controls/ProgressRules.h"
#include "controls/PropertyBag.h"
#include "controls/ctlProgress.h"
#include "platform/NumberForms.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <cmath>
#include <memory>

using namespace WindowDriver;

namespace
{

// 0x00BBGGRR as the pixel the image holds.
QRgb pixelOf(int bbggrr)
{
    // Red sits in the low byte here but in the third byte of a QRgb, so the outer two change
    // places: 0xFF0000 gives qRgb(0, 0, 255). qRgb also sets the alpha byte to FF, which the
    // comparisons with opaque image pixels need.
    return qRgb(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

// A bit of the result is set where a and b agree. Blue (00, 00, FF) over grey (C0, C0, C0) gives
// 3F, 3F, C0. The alpha byte is masked out and set apart, so the result stays opaque and can be
// compared with a pixel of the image.
QRgb notXor(QRgb a, QRgb b)
{
    return 0xFF000000u | (~(a ^ b) & 0x00FFFFFFu);
}

// These are in the order of the control's colour properties, blue in the high byte, and need
// pixelOf before they can be compared with a pixel.
constexpr int Grey = 0xC0C0C0;
constexpr int Black = 0x000000;
constexpr int Blue = 0xFF0000;

// Pixels of the image's columns [from, to) and how often each colour occurs there.
QMap<QRgb, int> coloursIn(const QImage& image, int from, int to)
{
    // A QMap keeps its keys sorted, so keys() lists the colours by rising QRgb value whatever
    // their place in the image. The lists the tests compare with must be written in that order:
    // black FF000000 before grey FFC0C0C0.
    QMap<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x < to; ++x)
            ++seen[image.pixel(x, y)];
    }
    return seen;
}

// The inner part of the surface, inside its three-dimensional border.
QImage insideBorder(const QImage& shown)
{
    // The border takes two pixels on each side, so a surface of 300 by 30 leaves 296 by 26, the
    // size of the image drawn under that border.
    return shown.copy(2, 2, shown.width() - 4, shown.height() - 4);
}

// The surface is found by its object name. Should that name change, the result is null, and the
// helpers and tests that use it without a check would crash.
QWidget* surfaceOf(ctlProgress& bar)
{
    return bar.findChild<QWidget*>(QStringLiteral("picProgress"));
}

// A setting in which every kind of change shows: the caption's colour is a system colour, so
// that a change of the palette shows too.
void joiningSetting(ctlProgress& bar)
{
    // Call this before setValue, as a setting made afterwards waits for the next assignment. With
    // Max at 1000 a value of 450 reads "Joining 45%".
    bar.setMax(1000);
    bar.setCaption(QStringLiteral("Joining"));
    bar.setCaptionStyle(3);
    bar.setForeColor(Progress::ButtonText);
    QPalette palette = bar.palette();
    palette.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x90));
    bar.setPalette(palette);
}

// Changes one part of the setting; false when a new size does not arrive.
bool changeSetting(ctlProgress& bar, const QString& what)
{
    // Each new value differs from what newBar and joiningSetting leave, so that the next picture
    // must differ too. Doubling Max, for instance, turns 450 from 45% into 22.5%, shown as 23%.
    if (what == QLatin1String("Caption")) {
        bar.setCaption(QStringLiteral("Splitting"));
    } else if (what == QLatin1String("Max")) {
        bar.setMax(2000);
    } else if (what == QLatin1String("FillColor")) {
        bar.setFillColor(0x00FF00);
    } else if (what == QLatin1String("CaptionStyle")) {
        bar.setCaptionStyle(2);
    } else if (what == QLatin1String("CaptionFont")) {
        bar.setCaptionFont(QFont(QStringLiteral("DejaVu Serif"), 10));
    } else if (what == QLatin1String("BorderStyle")) {
        bar.setBorderStyle(0);
    } else if (what == QLatin1String("Appearance")) {
        bar.setAppearance(0);
    } else if (what == QLatin1String("palette")) {
        QPalette palette = bar.palette();
        palette.setColor(QPalette::ButtonText, QColor(0xE0, 0x40, 0x10));
        bar.setPalette(palette);
    } else if (what == QLatin1String("size")) {
        bar.resize(400, 40);
        // The surface may take its new size only once the event loop runs, so this waits for it
        // and returns false when the time runs out.
        return QTest::qWaitFor([&bar] { return surfaceOf(bar)->size() == QSize(400, 40); });
    } else {
        // A row whose name matches no branch ends the whole run here, instead of passing as a
        // setting that changed nothing.
        qFatal("unknown setting %s", qPrintable(what));
    }
    return true;
}

// Counts the events of one type that reach the object it is installed on as an event filter.
// Install it after the events that should not count, since it begins at zero and sees just what
// follows.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        // False lets the event go on to the widget; true would swallow the paint that is being
        // counted.
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace

// Qt Test runs the private slots as tests in the order declared here, and a slot whose name ends
// in _data supplies the rows for its namesake. newBar stays out of the slots, or it would be taken
// for a test.
class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void newControlDefaults();
    void captionText_data();
    void captionText();
    void percentAsTheGeneralFormat_data();
    void percentAsTheGeneralFormat();
    void systemColours_data();
    void systemColours();

    void fillAndInvertedCaption();
    void systemColoursResolvedWhenDrawn();
    void onlyValueRedraws();
    void everyValueDrawsAsOnAFreshBar_data();
    void everyValueDrawsAsOnAFreshBar();
    void emptyRangeDrawsEmptyBar_data();
    void emptyRangeDrawsEmptyBar();
    void fillWidthFollowsValue_data();
    void fillWidthFollowsValue();
    void wideCaptionStaysCentred();
    void refreshPaintsAtOnce();
    void valueReachesTheScreen();
    void resizeKeepsImage();
    void settingAfterValueWaitsForNextValue_data();
    void settingAfterValueWaitsForNextValue();
    void manyValuesBetweenPaints_data();
    void manyValuesBetweenPaints();

    void propertiesByName();
    void sixteenBitRefusals_data();
    void sixteenBitRefusals();
    void changeNotices();

    void bagIgnoresCase();
    void storeRoundTrip();
    void storeLeavesOutDefaults();
    void readTheOneInstance();
    void readCases();

    void aboutBox();

private:
    // A new bar as the host creates it, shown, with plain colours and a large font so that
    // glyphs have whole pixels to test.
    std::unique_ptr<ctlProgress> newBar(QSize size = QSize(300, 30));
};

// InitProperties comes first because it gives the bar its defaults, which the setters then
// replace. The size is set before the bar is shown, and the wait lets tests read the screen at
// once. No value is assigned, so the image is still null when the bar is handed over and the
// caller can finish the setting first.
std::unique_ptr<ctlProgress> TestProgress::newBar(QSize size)
{
    auto bar = std::make_unique<ctlProgress>();
    bar->InitProperties();
    bar->setForeColor(Black);
    bar->setBackColor(Grey);
    bar->setFillColor(Blue);
    bar->setCaptionFont(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
    bar->resize(size);
    bar->show();
    if (!QTest::qWaitForWindowExposed(bar.get()))
        qWarning("bar not exposed");
    return bar;
}

// Qt Test calls this after each test and after each row of one, so message boxes recorded or
// answers prepared by one do not carry over into the next.
void TestProgress::cleanup()
{
    MsgBox::reset();
}

void TestProgress::newControlDefaults()
{
    ctlProgress bar;
    bar.InitProperties();
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.CaptionStyle(), 2);
    QCOMPARE(bar.FillColor(), 16711680);
    QCOMPARE(bar.Caption(), QString());
    QCOMPARE(bar.BackColor(), Progress::ButtonFace);
    QCOMPARE(bar.ForeColor(), Progress::ButtonText);
    QCOMPARE(bar.Appearance(), 1);
    QCOMPARE(bar.BorderStyle(), 1);
    QVERIFY(bar.Enabled());
    QVERIFY(bar.image().isNull());

    auto shown = newBar();
    QVERIFY(shown->image().isNull());
    // The value is 0 already, yet assigning 0 must draw: the assignment makes the picture, not a
    // change of the number.
    shown->setValue(0);
    QCOMPARE(shown->captionText(), QStringLiteral("0%"));
    QVERIFY(!shown->image().isNull());
}

void TestProgress::captionText_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    // The percentage is 100 * (value - min) / (max - min), with halves rounded away from zero: 445
    // of 1000 is 44.5 and reads 45%. In the negative range -555 lies 445 above -1000 and gives the
    // same.
    QTest::newRow("44.5 rounds away from zero") << 2 << "" << 0 << 1000 << 445 << "45%";
    QTest::newRow("0.4 rounds down") << 2 << "" << 0 << 1000 << 4 << "0%";
    QTest::newRow("99.6 shows 100") << 2 << "" << 0 << 1000 << 996 << "100%";
    QTest::newRow("14.5 is an exact half") << 2 << "" << 0 << 1000 << 145 << "15%";
    QTest::newRow("above Max draws Max") << 2 << "" << 0 << 100 << 150 << "100%";
    QTest::newRow("below Min draws Min") << 2 << "" << 0 << 100 << -5 << "0%";
    QTest::newRow("negative range") << 2 << "" << -1000 << 0 << -555 << "45%";
    // The range is 4294967295, which no int can hold, so the differences have to be formed in a
    // wider type.
    QTest::newRow("range wider than 31 bits") << 2 << "" << INT_MIN << INT_MAX << 0 << "50%";
    // The values that give the same picture are looked for up to Max, over 32 bits here.
    QTest::newRow("range wider than 31 bits, near Min")
        << 3 << "Joining" << INT_MIN << INT_MAX << INT_MIN + 5 << "Joining 0%";
    QTest::newRow("style 3") << 3 << "Joining" << 0 << 1000 << 445 << "Joining 45%";
    QTest::newRow("style 3, empty caption") << 3 << "" << 0 << 1000 << 445 << "45%";
    QTest::newRow("style 7 is like 3") << 7 << "Joining" << 0 << 1000 << 445 << "Joining 45%";
    QTest::newRow("style -1 is like 3") << -1 << "Joining" << 0 << 1000 << 445 << "Joining 45%";
    QTest::newRow("style 2 ignores caption") << 2 << "Joining" << 0 << 1000 << 445 << "45%";
    QTest::newRow("style 1") << 1 << "Joining" << 0 << 1000 << 445 << "Joining";
    QTest::newRow("style 1, empty caption") << 1 << "" << 0 << 1000 << 445 << "";
    QTest::newRow("style 0") << 0 << "Joining" << 0 << 1000 << 445 << "";
    QTest::newRow("caption trimmed") << 1 << "  Splitting  " << 0 << 100 << 5 << "Splitting";
    // With no range there is nothing to divide by; the caption must read 0% even though the value
    // equals Max.
    QTest::newRow("Max equal to Min") << 3 << "Joining" << 5 << 5 << 5 << "Joining 0%";
    QTest::newRow("Max below Min") << 2 << "" << 10 << 0 << 5 << "0%";
}

// The ranges differ in how often a value falls exactly between two percentages. From 0 to 200 each
// odd value does, 1 being 0.5%; from 0 to 729 none does, so there the rounding rests on the
// nearest fraction alone.
void TestProgress::percentAsTheGeneralFormat_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::newRow("0 to 1000") << 0 << 1000;
    QTest::newRow("0 to 729") << 0 << 729;
    QTest::newRow("0 to 7") << 0 << 7;
    QTest::newRow("0 to 200, halves exact") << 0 << 200;
    QTest::newRow("negative range") << -3000 << -1;
    QTest::newRow("2^30") << 0 << (1 << 30);
    QTest::newRow("wider than 31 bits") << INT_MIN << INT_MAX;
}

void TestProgress::percentAsTheGeneralFormat()
{
    // Every value of a small range, and those around each half of a large one: the percentage
    // reads as the general format rounds it.
    QFETCH(int, min);
    QFETCH(int, max);
    // One operand is widened before the subtraction, since INT_MAX - INT_MIN would overflow an
    // int.
    const qint64 range = qint64(max) - min;
    QList<qint64> values;
    // Up to 5000 values are walked one by one. A larger range is tested just where the rounding
    // turns, seven values around each of the 100 halves. For 2^30 and the half 44.5 the turn is at
    // 477815111.68, so 477815109 to 477815115 are checked.
    if (range <= 5000) {
        for (qint64 v = min; v <= max; ++v)
            values.append(v);
    } else {
        for (int half = 0; half < 100; ++half) {
            const qint64 at = min + qint64(std::llround((half + 0.5) / 100.0 * double(range)));
            for (qint64 v = at - 3; v <= at + 3; ++v)
                values.append(v);
        }
    }
    for (qint64 v : values) {
        // Multiplying before dividing keeps an exact half exact: 100 * 145 / 1000 is 14.5, which a
        // double holds, while 0.145 has no exact binary form. The differences stay below 2^53 and
        // convert without loss.
        const double percent = 100.0 * double(v - min) / double(range);
        QCOMPARE(Progress::percentText(int(v), min, max),
                 Numbers::format(percent, QStringLiteral("0")) + QLatin1Char('%'));
    }
}

void TestProgress::captionText()
{
    QFETCH(int, style);
    QFETCH(QString, caption);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(QString, expected);

    // The same row is checked twice, first on the free function and then through the control. The
    // function is handed a trimmed caption, while the control is given the raw one and has to trim
    // it itself.
    QCOMPARE(Progress::captionText(style, caption.trimmed(), value, min, max), expected);

    auto bar = newBar();
    bar->setMin(min);
    bar->setMax(max);
    bar->setCaption(caption);
    QVERIFY(bar->setCaptionStyle(style));
    bar->setValue(value);
    QCOMPARE(bar->captionText(), expected);
    QCOMPARE(bar->value(), value); // kept as assigned, never clamped
    QVERIFY(!bar->image().isNull());
}

void TestProgress::systemColours_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("role");

    // The high bit marks a system colour and the low byte says which. These numbers exceed
    // INT_MAX, so they are written unsigned and cast, and become negative: 0x8000000F is
    // -2147483633.
    QTest::newRow("button face") << int(0x8000000Fu) << int(QPalette::Button);
    QTest::newRow("button text") << int(0x80000012u) << int(QPalette::ButtonText);
    QTest::newRow("window") << int(0x80000005u) << int(QPalette::Base);
    QTest::newRow("window text") << int(0x80000008u) << int(QPalette::Text);
    QTest::newRow("highlight") << int(0x8000000Du) << int(QPalette::Highlight);
}

void TestProgress::systemColours()
{
    QFETCH(int, colour);
    QFETCH(int, role);
    QPalette palette;
    const QPalette::ColorRole roles[] = {QPalette::Button, QPalette::ButtonText, QPalette::Base,
                                         QPalette::Text, QPalette::Highlight};
    // Each role gets a colour of its own, from (10, 245, 50) to (170, 85, 210) with no channel out
    // of range, so a number resolved to the wrong role cannot match by chance.
    int shade = 10;
    for (QPalette::ColorRole r : roles) {
        palette.setColor(r, QColor(shade, 255 - shade, shade + 40));
        shade += 40;
    }
    QCOMPARE(Progress::resolveColour(colour, palette), palette.color(QPalette::ColorRole(role)));
    QCOMPARE(Progress::resolveColour(0x00336699, palette), QColor(0x99, 0x66, 0x33));
}

// Checks how fill and caption mix, pixel by pixel. The bar is drawn half full because the centred
// caption then lies on both sides of the fill's edge.
void TestProgress::fillAndInvertedCaption()
{
    auto bar = newBar();
    bar->setCaption(QStringLiteral("Splitting"));
    bar->setCaptionStyle(3);
    bar->setValue(50);
    const QImage image = bar->image();
    QCOMPARE(image.size(), QSize(296, 26)); // inside the three-dimensional border
    // Half of the 296 pixels inside the border.
    const int filled = 148;

    const QRgb background = pixelOf(Grey);
    const QRgb text = pixelOf(Black);
    const QRgb filledBackground = notXor(pixelOf(Blue), background);
    const QRgb filledText = notXor(pixelOf(Blue), text);
    QCOMPARE(filledBackground, qRgb(0x3F, 0x3F, 0xC0)); // dark blue
    QCOMPARE(filledText, qRgb(0xFF, 0xFF, 0x00));       // yellow

    // The caption straddles the fill's edge: inverted to its left, its own colour to its right.
    const auto under = coloursIn(image, 0, filled);
    // Exactly two colours may occur on each side. A glyph with softened edges would add shades in
    // between and fail here, as would a fill that ends one column too early or too late.
    QCOMPARE(under.keys(), (QList<QRgb>{filledBackground, filledText}));
    const auto beyond = coloursIn(image, filled, image.width());
    QCOMPARE(beyond.keys(), (QList<QRgb>{text, background}));
    QVERIFY(under.value(filledText) > 20);
    QVERIFY(beyond.value(text) > 20);
    // The fill covers the bar's whole height.
    for (int y = 0; y < image.height(); ++y)
        QVERIFY(image.pixel(0, y) == filledBackground);
}

void TestProgress::systemColoursResolvedWhenDrawn()
{
    auto bar = newBar();
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Button, QColor(0x10, 0x80, 0x20));
    palette.setColor(QPalette::ButtonText, QColor(0xF0, 0x30, 0x40));
    bar->setPalette(palette);
    bar->setBackColor(Progress::ButtonFace);
    bar->setForeColor(Progress::ButtonText);
    bar->setCaptionStyle(1);
    bar->setCaption(QStringLiteral("WWWW"));
    // At value 0 there is no fill to invert anything, so the two palette colours are the whole
    // picture.
    bar->setValue(0);
    const auto seen = coloursIn(bar->image(), 0, bar->image().width());
    QCOMPARE(seen.keys(), (QList<QRgb>{qRgb(0x10, 0x80, 0x20), qRgb(0xF0, 0x30, 0x40)}));
}

// Sets each property that affects the drawing after a value has been drawn, and checks that image,
// caption and screen stay as they were, even through a Refresh. Assigning the same value again
// then has to take up the whole new setting at once.
void TestProgress::onlyValueRedraws()
{
    auto bar = newBar();
    QWidget* surface = bar->findChild<QWidget*>(QStringLiteral("picProgress"));
    QVERIFY(surface);
    QCOMPARE(surface->geometry(), bar->rect());

    // Before the first value only the background shows.
    QCOMPARE(surface->grab().toImage().pixel(150, 15), pixelOf(Grey));

    bar->setValue(50);
    const QImage picture = bar->image();
    const QImage screen = surface->grab().toImage();

    bar->setMax(200);
    bar->setMin(10);
    bar->setCaption(QStringLiteral("Joining"));
    bar->setCaptionStyle(3);
    bar->setFillColor(0x00FF00);
    bar->setForeColor(0x0000FF);
    bar->setBackColor(0xFFFFFF);
    bar->setBorderStyle(0);
    bar->setAppearance(0);
    bar->setCaptionFont(QFont(QStringLiteral("DejaVu Serif"), 8));
    bar->Refresh();
    QCOMPARE(bar->image(), picture);
    QCOMPARE(bar->captionText(), QStringLiteral("50%"));
    QCOMPARE(surface->grab().toImage(), screen);

    bar->setValue(50);
    // The new range runs from 10 to 200, so 50 lies 40 of 190 along it, which is 21.05%.
    QCOMPARE(bar->captionText(), QStringLiteral("Joining 21%"));
    QVERIFY(bar->image() != picture);
    QCOMPARE(bar->image().size(), QSize(300, 30)); // no border now
    bar->Refresh();
    QVERIFY(surface->grab().toImage() != screen);
}

void TestProgress::everyValueDrawsAsOnAFreshBar_data()
{
    // A bar that has drawn many values keeps no stale picture, however they come.
    QTest::addColumn<QList<int>>("values");
    QList<int> up, down, jumps;
    // The values start below Min and end above Max, so a bar that has drawn many pictures also
    // meets both ends of the range on its way.
    for (int v = -20; v <= 1030; v += 37)
        up << v;
    for (int v = 1030; v >= -20; v -= 41)
        down << v;
    // A fixed seed and unsigned arithmetic, which wraps without error, give the same jumps on each
    // run and platform. The values lie between -50 and 1049.
    quint32 x = 12345;
    for (int i = 0; i < 40; ++i) {
        x = x * 1103515245u + 12345u;
        jumps << int(x % 1100) - 50;
    }
    QTest::newRow("rising") << up;
    QTest::newRow("falling") << down;
    QTest::newRow("jumping") << jumps;
    // 499, 500 and 501 all read 50%, and the row repeats values both in the middle and at the
    // ends, where a picture might be reused.
    QTest::newRow("repeated") << QList<int>{500, 500, 499, 501, 500, 1000, 1000, 0, 0};
}

void TestProgress::everyValueDrawsAsOnAFreshBar()
{
    QFETCH(QList<int>, values);
    auto bar = newBar();
    const auto setUp = [](ctlProgress& b) {
        b.setMax(1000);
        b.setCaption(QStringLiteral("Joining"));
        b.setCaptionStyle(3);
    };
    setUp(*bar);
    for (int i = 0; i < values.size(); ++i) {
        const int v = values.at(i);
        // The caption changes before the assignment in the same turn, so this very value must
        // already be drawn with it; a picture kept from the old caption would show up in the
        // comparison below.
        if (i == values.size() / 2) // the setting changes halfway, the picture with it
            bar->setCaption(QStringLiteral("Splitting"));
        bar->setValue(v);
        // The fresh bar has drawn nothing before, so it cannot hold a leftover. It gets the
        // setting first and the value last, as its picture is made at that assignment.
        auto fresh = newBar();
        setUp(*fresh);
        fresh->setCaption(bar->Caption());
        fresh->setValue(v);
        QCOMPARE(bar->captionText(), fresh->captionText());
        QVERIFY2(bar->image() == fresh->image(), qPrintable(QString::number(v)));
    }
}

void TestProgress::emptyRangeDrawsEmptyBar_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");

    QTest::newRow("empty file") << 0 << 0 << 0;
    QTest::newRow("equal, value above") << 7 << 7 << 100;
    QTest::newRow("Max below Min") << 100 << 0 << 50;
}

// A range that is empty or reversed counts as 0% whatever the value, also when the value lies
// above both limits. Black and grey alone in the picture show that no column was filled, not even
// under the caption.
void TestProgress::emptyRangeDrawsEmptyBar()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    auto bar = newBar();
    bar->setMin(min);
    bar->setMax(max);
    bar->setValue(value);
    QCOMPARE(bar->captionText(), QStringLiteral("0%"));
    const auto seen = coloursIn(bar->image(), 0, bar->image().width());
    QCOMPARE(seen.keys(), (QList<QRgb>{pixelOf(Black), pixelOf(Grey)}));
}

void TestProgress::fillWidthFollowsValue_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("filled");

    // 296 pixels inside the border.
    QTest::newRow("empty") << 100 << 0 << 0;
    QTest::newRow("below Min") << 100 << -5 << 0;
    QTest::newRow("a quarter") << 100 << 25 << 74;
    // 99.6% of 296 is 294.8, drawn as 295 columns. One column stays empty although the caption for
    // the same value reads 100%.
    QTest::newRow("99.6% is not quite full") << 1000 << 996 << 295;
    QTest::newRow("full") << 100 << 100 << 296;
    QTest::newRow("above Max") << 100 << 150 << 296;
}

void TestProgress::fillWidthFollowsValue()
{
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, filled);
    auto bar = newBar();
    // Without a caption no glyph can break the row of filled pixels that is counted below.
    bar->setCaptionStyle(0);
    bar->setMax(max);
    bar->setValue(value);
    const QImage image = bar->image();
    // The top row gives the width of the fill, and the bottom row is then checked from that column
    // on, so the fill cannot reach further at the bottom than at the top.
    int columns = 0;
    while (columns < image.width() && image.pixel(columns, 0) != pixelOf(Grey))
        ++columns;
    QCOMPARE(columns, filled);
    for (int x = columns; x < image.width(); ++x)
        QVERIFY(image.pixel(x, image.height() - 1) == pixelOf(Grey));
}

void TestProgress::wideCaptionStaysCentred()
{
    // The same caption on a wide and on a narrow bar: the narrow one shows the middle of it.
    const QString caption = QStringLiteral("Finished Splitting the whole file");
    auto wide = newBar(QSize(604, 30));
    auto narrow = newBar(QSize(104, 30));
    for (ctlProgress* bar : {wide.get(), narrow.get()}) {
        bar->setCaptionStyle(1);
        bar->setCaption(caption);
        bar->setValue(0);
    }
    const QImage w = wide->image();
    const QImage n = narrow->image();
    QFontMetrics metrics(wide->CaptionFont());
    // Guards the test itself: with another font the text might fit the narrow bar, and nothing
    // would be cut.
    QVERIFY(metrics.horizontalAdvance(caption) > n.width() + 40);
    // The images are 600 and 100 pixels wide, so column x of the narrow one must equal column x +
    // 250 of the wide one. Both widths are even, which keeps the shift whole.
    const int shift = (w.width() - n.width()) / 2;
    int textPixels = 0;
    for (int y = 0; y < n.height(); ++y) {
        for (int x = 0; x < n.width(); ++x) {
            QCOMPARE(n.pixel(x, y), w.pixel(x + shift, y));
            textPixels += n.pixel(x, y) == pixelOf(Black);
        }
    }
    // Both ends are cut: glyphs reach the first and the last columns.
    QVERIFY(textPixels > 50);
    QVERIFY(coloursIn(n, 0, 8).contains(pixelOf(Black)));
    QVERIFY(coloursIn(n, n.width() - 8, n.width()).contains(pixelOf(Black)));
}

void TestProgress::refreshPaintsAtOnce()
{
    auto bar = newBar();
    QWidget* surface = bar->findChild<QWidget*>(QStringLiteral("picProgress"));
    EventCounter paints(QEvent::Paint);
    // Installed once the bar is exposed, so the paints of its first showing are not counted. The
    // event loop does not run between here and the check, so a paint merely queued would not be
    // seen.
    surface->installEventFilter(&paints);
    bar->setValue(30);
    bar->Refresh();
    QVERIFY(paints.count >= 1);
}

void TestProgress::valueReachesTheScreen()
{
    auto bar = newBar();
    QWidget* surface = bar->findChild<QWidget*>(QStringLiteral("picProgress"));
    QVERIFY(surface);
    bar->setCaptionStyle(3);
    bar->setCaption(QStringLiteral("Splitting"));
    bar->setValue(100);
    // No Refresh: back in the event loop, the screen shows the new picture.
    QTRY_COMPARE(insideBorder(onScreen(surface)),
                 bar->image().convertToFormat(QImage::Format_RGB32));
    const QImage shown = onScreen(surface);

    // A caption alone changes nothing on the screen, however long the loop runs.
    bar->setCaption(QStringLiteral("Finished Splitting"));
    bar->setCaptionStyle(1);
    // The wait runs the event loop, which gives an unwanted repaint the chance to happen before
    // the screen is compared.
    QTest::qWait(50);
    QCOMPARE(onScreen(surface), shown);

    // The closing assignment of a run shows the last caption.
    bar->setValue(bar->Max());
    QCOMPARE(bar->captionText(), QStringLiteral("Finished Splitting"));
    QTRY_COMPARE(insideBorder(onScreen(surface)),
                 bar->image().convertToFormat(QImage::Format_RGB32));
    QVERIFY(onScreen(surface) != shown);
}

void TestProgress::resizeKeepsImage()
{
    auto bar = newBar();
    bar->setValue(40);
    const QImage before = bar->image();
    bar->resize(400, 40);
    QTRY_COMPARE(bar->findChild<QWidget*>(QStringLiteral("picProgress"))->size(), QSize(400, 40));
    // The new size alone leaves the picture as it was; the assignment below, of the same value,
    // makes one of 396 by 36 to fit.
    QCOMPARE(bar->image(), before);
    bar->setValue(40);
    QCOMPARE(bar->image().size(), QSize(396, 36));

    // A control that has never been shown draws at the size it was given.
    ctlProgress hidden;
    hidden.InitProperties();
    hidden.resize(233, 17);
    hidden.setValue(40);
    QCOMPARE(hidden.image().size(), QSize(229, 13));
}

void TestProgress::settingAfterValueWaitsForNextValue_data()
{
    QTest::addColumn<QString>("change");
    // These names have to match the branches of changeSetting, which ends the run on one it does
    // not know.
    for (const char* change : {"Caption", "Max", "FillColor", "CaptionStyle", "CaptionFont",
                               "BorderStyle", "Appearance", "palette", "size"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestProgress::settingAfterValueWaitsForNextValue()
{
    // The picture is drawn when it is painted, but from the setting at the assignment.
    QFETCH(QString, change);
    auto bar = newBar();
    joiningSetting(*bar);
    QWidget* surface = surfaceOf(*bar);
    bar->setValue(200);
    // Paints the picture for 200, so that 450 is assigned but not yet painted when the setting
    // changes. What appears next has to be 450 under the old setting, neither 200 nor 450 under
    // the new one.
    bar->Refresh();
    bar->setValue(450);
    QVERIFY(changeSetting(*bar, change));

    auto asAssigned = newBar();
    joiningSetting(*asAssigned);
    asAssigned->setValue(450);
    const QImage expected = asAssigned->image().convertToFormat(QImage::Format_RGB32);
    const QRect imageArea(QPoint(0, 0), expected.size());
    // Back in the event loop, the screen shows the picture as it was assigned, inside the
    // border it had then; a bar that grew shows it in its top left corner.
    QTRY_COMPARE(insideBorder(onScreen(surface)).copy(imageArea), expected);
    QCOMPARE(bar->image(), asAssigned->image());
    QCOMPARE(bar->captionText(), QStringLiteral("Joining 45%"));

    // The next assignment draws under the new setting, border and all.
    auto changed = newBar();
    joiningSetting(*changed);
    // Here the change comes before the value, the reverse of the order used on bar, so this bar
    // shows what the next assignment must produce.
    QVERIFY(changeSetting(*changed, change));
    changed->setValue(450);
    changed->Refresh();
    const QImage changedScreen = onScreen(surfaceOf(*changed));
    bar->setValue(450);
    // Shows that the change is visible at all; without this the comparisons that follow could hold
    // for a setting that was ignored.
    QVERIFY(bar->image() != asAssigned->image());
    QCOMPARE(bar->image(), changed->image());
    QCOMPARE(bar->captionText(), changed->captionText());
    QTRY_COMPARE(onScreen(surface), changedScreen);
}

void TestProgress::manyValuesBetweenPaints_data()
{
    // Values assigned after the bar showed 300, with no paint between them.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("askHalfway"); // the image is asked for after half of them
    QTest::addColumn<bool>("hidden");     // the bar is hidden while they are assigned
    QList<int> rising, back, jumps;
    for (int v = 1; v <= 729; ++v)
        rising << v;
    // These values move away from 300 and the last one returns to it, so the picture due at the
    // next paint is the one already on the screen.
    for (int v = 301; v <= 700; ++v)
        back << v;
    back << 300;
    quint32 x = 777;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245u + 12345u;
        jumps << int(x % 1200) - 100;
    }
    QTest::newRow("rising") << rising << false << false;
    QTest::newRow("rising, image asked halfway") << rising << true << false;
    QTest::newRow("back to the picture shown") << back << false << false;
    QTest::newRow("back, image asked halfway") << back << true << false;
    QTest::newRow("jumping") << jumps << false << false;
    QTest::newRow("rising while hidden") << rising << false << true;
}

void TestProgress::manyValuesBetweenPaints()
{
    QFETCH(QList<int>, values);
    QFETCH(bool, askHalfway);
    QFETCH(bool, hidden);
    auto bar = newBar();
    joiningSetting(*bar);
    QWidget* surface = surfaceOf(*bar);
    bar->setValue(300);
    bar->Refresh();
    const QImage shown = onScreen(surface);
    // The bar draws over its image from then on; one it has handed out keeps its picture.
    const QImage handedOut = bar->image();
    // Assigning a QImage shares its pixels, while copy() makes separate ones. If the bar drew into
    // the shared memory, handedOut would change and this copy would not, which the last line of
    // the test detects.
    const QImage handedOutPixels = handedOut.copy();
    EventCounter paints(QEvent::Paint);
    surface->installEventFilter(&paints);

    if (hidden)
        bar->hide();
    for (int i = 0; i < values.size(); ++i) {
        // Asking for the image makes the bar produce a picture between two paints; the assignments
        // that follow must still end in the right one.
        if (askHalfway && i == values.size() / 2)
            QVERIFY(!bar->image().isNull());
        bar->setValue(values.at(i));
    }
    if (hidden) {
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    }
    QTRY_VERIFY(paints.count > 0);

    auto last = newBar();
    joiningSetting(*last);
    last->setValue(values.last());
    const QImage expected = last->image().convertToFormat(QImage::Format_RGB32);
    QTRY_COMPARE(insideBorder(onScreen(surface)), expected);
    QCOMPARE(bar->image(), last->image());
    QCOMPARE(bar->captionText(), last->captionText());
    // A row that ends on 300 must leave the screen as it was captured before the assignments; the
    // others must have changed it.
    QCOMPARE(onScreen(surface) == shown, values.last() == 300);

    // The next paint shows the same.
    bar->Refresh();
    QCOMPARE(insideBorder(onScreen(surface)), expected);
    QCOMPARE(handedOut, handedOutPixels);
}

void TestProgress::propertiesByName()
{
    auto bar = newBar();
    // setProperty returns true only for a property the class declares. A misspelt name would
    // become a dynamic property and return false, so these checks fix the exact names, including
    // the small v of "value".
    QVERIFY(bar->setProperty("Max", 1000));
    QVERIFY(bar->setProperty("value", 445));
    QCOMPARE(bar->value(), 445);
    QCOMPARE(bar->property("value").toInt(), 445);
    QCOMPARE(bar->captionText(), QStringLiteral("45%"));
    QVERIFY(bar->setProperty("Caption", QStringLiteral("  Splitting  ")));
    QCOMPARE(bar->property("Caption").toString(), QStringLiteral("Splitting"));
    QVERIFY(bar->setProperty("Enabled", false));
    QVERIFY(!bar->Enabled());
    QVERIFY(bar->isEnabled()); // only the surface is disabled
    QVERIFY(!bar->findChild<QWidget*>(QStringLiteral("picProgress"))->isEnabled());
    for (const char* name : {"Min", "CaptionStyle", "FillColor", "Appearance", "BorderStyle",
                             "ForeColor", "BackColor", "CaptionFont"})
        QVERIFY2(bar->property(name).isValid(), name);
}

void TestProgress::sixteenBitRefusals_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("given");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("style 32767") << "CaptionStyle" << 32767 << true;
    QTest::newRow("style -32768") << "CaptionStyle" << -32768 << true;
    QTest::newRow("style 32768") << "CaptionStyle" << 32768 << false;
    QTest::newRow("style -32769") << "CaptionStyle" << -32769 << false;
    QTest::newRow("appearance 0") << "Appearance" << 0 << true;
    // The low 16 bits of 65536 are 0, a valid look, so cutting the number down instead of refusing
    // it would let this through. Likewise 32768 would turn into -32768, which is accepted above.
    QTest::newRow("appearance 65536") << "Appearance" << 65536 << false;
    QTest::newRow("appearance 2, not a look") << "Appearance" << 2 << false;
    QTest::newRow("border 0") << "BorderStyle" << 0 << true;
    QTest::newRow("border -100000") << "BorderStyle" << -100000 << false;
}

void TestProgress::sixteenBitRefusals()
{
    QFETCH(QString, member);
    QFETCH(int, given);
    QFETCH(bool, accepted);
    auto bar = newBar();
    // The spy starts after newBar, so the notices of its setters are not counted. A refused number
    // must return false, leave the property as it was and send no notice.
    QSignalSpy notices(bar.get(), &ctlProgress::propertyChanged);
    const QByteArray name = member.toLatin1();
    const int before = bar->property(name.constData()).toInt();
    bool result = false;
    if (member == QLatin1String("CaptionStyle"))
        result = bar->setCaptionStyle(given);
    else if (member == QLatin1String("Appearance"))
        result = bar->setAppearance(given);
    else
        result = bar->setBorderStyle(given);
    QCOMPARE(result, accepted);
    QCOMPARE(bar->property(name.constData()).toInt(), accepted ? given : before);
    QCOMPARE(notices.count(), accepted ? 1 : 0);
}

void TestProgress::changeNotices()
{
    ctlProgress bar;
    QSignalSpy notices(&bar, &ctlProgress::propertyChanged);
    bar.InitProperties();
    QCOMPARE(notices.count(), 5);

    notices.clear();
    bar.setMax(5);
    bar.setMin(1);
    bar.setCaption(QStringLiteral("x"));
    bar.setCaptionStyle(3);
    bar.setFillColor(1);
    bar.setForeColor(2);
    bar.setBackColor(3);
    bar.setAppearance(0);
    bar.setBorderStyle(0);
    bar.setEnabledProperty(false);
    bar.setCaptionFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    // One notice for each of the eleven setters above.
    QCOMPARE(notices.count(), 11);

    notices.clear();
    // Assigning a value, painting, resizing and storing change no stored property, so they must
    // stay silent.
    bar.setValue(3);
    bar.Refresh();
    bar.Resize();
    PropertyBag bag;
    bar.WriteProperties(bag);
    QCOMPARE(notices.count(), 0);

    // The first four entries go straight in; the other seven pass through the setters.
    ctlProgress loaded;
    QSignalSpy loadedNotices(&loaded, &ctlProgress::propertyChanged);
    loaded.ReadProperties(bag);
    // CaptionStyle 3 equals its stored default and is therefore missing from the bag, yet it still
    // passes through its setter and counts. A missing font is different: it has no default to set,
    // so the count falls to 6 below.
    QCOMPARE(loadedNotices.count(), 7);
    bag.remove(QStringLiteral("CaptionFont"));
    loadedNotices.clear();
    loaded.ReadProperties(bag);
    QCOMPARE(loadedNotices.count(), 6);
}

void TestProgress::bagIgnoresCase()
{
    PropertyBag bag;
    bag.write(QStringLiteral("captionstyle"), 2);
    QCOMPARE(bag.read(QStringLiteral("CaptionStyle"), 3).toInt(), 2);
    bag.write(QStringLiteral("CAPTIONSTYLE"), 1);
    // The second spelling replaced the entry instead of adding one beside it.
    QCOMPARE(bag.size(), 1);
    QCOMPARE(bag.read(QStringLiteral("CaptionStyle")).toInt(), 1);
    QCOMPARE(bag.read(QStringLiteral("Max"), 100).toInt(), 100);
    // A write equal to its default leaves the entry out, dropping an older one.
    bag.write(QStringLiteral("CaptionStyle"), 3, 3);
    QVERIFY(!bag.contains(QStringLiteral("captionStyle")));
}

void TestProgress::storeRoundTrip()
{
    ctlProgress bar;
    bar.InitProperties();
    // The values differ from the defaults used in storing, since an entry equal to its default may
    // be left out and the list of names below would then be shorter.
    bar.setMax(5000);
    bar.setMin(-3);
    bar.setCaptionStyle(1);
    bar.setCaption(QStringLiteral("Joining"));
    bar.setEnabledProperty(false);
    bar.setBorderStyle(0);
    bar.setAppearance(0);
    bar.setForeColor(0x123456);
    bar.setBackColor(int(0x80000005u));
    bar.setFillColor(0x00FF00);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(8.25);
    font.setItalic(true);
    bar.setCaptionFont(font);
    bar.setValue(77);

    PropertyBag bag;
    bar.WriteProperties(bag);
    // names() is compared as an ordered list, so this also fixes the order in which the control
    // writes its entries.
    QCOMPARE(bag.names(),
             (QStringList{"Appearance", "ForeColor", "BackColor", "FillColor", "BorderStyle",
                          "CaptionStyle", "Enabled", "Caption", "Max", "Min", "CaptionFont"}));
    QVERIFY(!bag.contains(QStringLiteral("value")));

    ctlProgress loaded;
    loaded.ReadProperties(bag);
    QCOMPARE(loaded.Max(), 5000);
    QCOMPARE(loaded.Min(), -3);
    QCOMPARE(loaded.CaptionStyle(), 1);
    QCOMPARE(loaded.Caption(), QStringLiteral("Joining"));
    QVERIFY(!loaded.Enabled());
    QCOMPARE(loaded.BorderStyle(), 0);
    QCOMPARE(loaded.Appearance(), 0);
    QCOMPARE(loaded.ForeColor(), 0x123456);
    QCOMPARE(loaded.BackColor(), int(0x80000005u));
    QCOMPARE(loaded.FillColor(), 0x00FF00);
    QCOMPARE(loaded.CaptionFont(), font);
    // The value was 77 when the bar was stored; it is not part of the bag, so the loaded bar
    // begins at 0.
    QCOMPARE(loaded.value(), 0);
    QVERIFY(loaded.image().isNull()); // reading does not draw
}

void TestProgress::storeLeavesOutDefaults()
{
    ctlProgress bar;
    bar.InitProperties();
    // Storing takes 3 as the default style, while InitProperties gives a new bar 2. Without this
    // line CaptionStyle would be written to the bag.
    bar.setCaptionStyle(3);
    PropertyBag bag;
    bar.WriteProperties(bag);
    for (const char* name : {"CaptionStyle", "BorderStyle", "Enabled", "Min", "Max"})
        QVERIFY2(!bag.contains(QLatin1String(name)), name);
    QCOMPARE(bag.names(), (QStringList{"Appearance", "ForeColor", "BackColor", "FillColor",
                                       "Caption", "CaptionFont"}));

    // Reading back restores the same values from the defaults, even over other values.
    ctlProgress loaded;
    // These start away from the defaults, so the checks prove that a missing entry sets the
    // default and does not merely leave the property alone.
    loaded.setMax(7);
    loaded.setMin(3);
    loaded.setCaptionStyle(0);
    loaded.setBorderStyle(0);
    loaded.setEnabledProperty(false);
    loaded.ReadProperties(bag);
    QCOMPARE(loaded.CaptionStyle(), 3);
    QCOMPARE(loaded.BorderStyle(), 1);
    QVERIFY(loaded.Enabled());
    QCOMPARE(loaded.Min(), 0);
    QCOMPARE(loaded.Max(), 100);
    QCOMPARE(loaded.FillColor(), Progress::Blue);
}

void TestProgress::readTheOneInstance()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    PropertyBag bag;
    bag.write(QStringLiteral("appearance"), 1);
    // The decimal forms of the system colours: -2147483630 is 0x80000012 and -2147483633 is
    // 0x8000000F. The names are in lower case, which the bag must match to the control's own
    // spelling.
    bag.write(QStringLiteral("forecolor"), -2147483630);
    bag.write(QStringLiteral("backcolor"), -2147483633);
    bag.write(QStringLiteral("fillcolor"), 16711680);
    bag.write(QStringLiteral("captionstyle"), 2);
    bag.write(QStringLiteral("caption"), QString());
    bag.write(QStringLiteral("captionfont"), font);

    ctlProgress bar;
    bar.ReadProperties(bag);
    QCOMPARE(bar.Appearance(), 1);
    QCOMPARE(bar.ForeColor(), Progress::ButtonText);
    QCOMPARE(bar.BackColor(), Progress::ButtonFace);
    QCOMPARE(bar.FillColor(), 0xFF0000);
    QCOMPARE(bar.CaptionStyle(), 2);
    QCOMPARE(bar.Caption(), QString());
    QCOMPARE(bar.CaptionFont().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(bar.CaptionFont().pointSizeF(), 8.25);
    QCOMPARE(bar.CaptionFont().weight(), QFont::Normal);
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.BorderStyle(), 1);
    QVERIFY(bar.Enabled());
}

void TestProgress::readCases()
{
    const QFont before(QStringLiteral("DejaVu Sans Mono"), 11);

    // No font entry, an unconvertible Max, a refused Appearance, colours in unsigned form.
    PropertyBag bag;
    bag.write(QStringLiteral("Appearance"), 5);
    // Held in 64 bits this is 2147483666, too large for an int, and it must still load as the
    // negative number that ButtonText stands for.
    bag.write(QStringLiteral("ForeColor"), qint64(0x80000012u));
    bag.write(QStringLiteral("BackColor"), QStringLiteral("255"));
    bag.write(QStringLiteral("Max"), QStringLiteral("lots"));
    bag.write(QStringLiteral("Min"), 4);
    bag.write(QStringLiteral("Caption"), QStringLiteral(" Joining "));
    bag.write(QStringLiteral("CaptionStyle"), 1);
    bag.write(QStringLiteral("Enabled"), QStringLiteral("False"));
    bag.write(QStringLiteral("Unknown"), 12);

    ctlProgress bar;
    bar.setCaptionFont(before);
    // Appearance 5 in the bag is refused, so the 0 set here has to survive the loading.
    bar.setAppearance(0);
    bar.ReadProperties(bag);
    QCOMPARE(bar.CaptionFont(), before);
    QCOMPARE(bar.Max(), 0); // a loaded instance starts from zero
    // The bag has no FillColor and InitProperties was not called, so the colour stays 0 and not
    // the blue of a new bar.
    QCOMPARE(bar.FillColor(), 0);
    QCOMPARE(bar.Appearance(), 0);
    QCOMPARE(bar.ForeColor(), Progress::ButtonText);
    QCOMPARE(bar.BackColor(), 255);
    QCOMPARE(bar.Min(), 4);
    QCOMPARE(bar.Caption(), QStringLiteral("Joining"));
    QCOMPARE(bar.CaptionStyle(), 1);
    QVERIFY(!bar.Enabled());

    // A CaptionStyle that does not fit 16 bits is refused and the rest still loads.
    PropertyBag wide;
    wide.write(QStringLiteral("CaptionStyle"), 70000);
    wide.write(QStringLiteral("Max"), 250);
    ctlProgress other;
    other.InitProperties();
    other.ReadProperties(wide);
    // InitProperties gave 2 and the refused 70000 leaves it there; it does not fall back to 3, the
    // default used for a missing entry.
    QCOMPARE(other.CaptionStyle(), 2);
    QCOMPARE(other.Max(), 250);
}

void TestProgress::aboutBox()
{
    auto bar = newBar();
    // The answer is prepared before About is called, and the box is then read back from the record
    // MsgBox keeps.
    MsgBox::setNextAnswer(MsgBox::Ok);
    bar->About();
    const auto shown = MsgBox::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("About"));
    QCOMPARE(shown[0].style, MsgBox::OkOnly | MsgBox::Information);
    // The lines are parted by a carriage return alone, which the last check confirms. The second
    // and fourth lines are tested only for their form, so their wording can change without
    // touching this test.
    const QStringList lines = shown[0].text.split(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("Progress Bar v1.0"));
    QCOMPARE(lines[2], QStringLiteral("November 30, 1999"));
    QVERIFY(!lines[1].isEmpty());
    QVERIFY(lines[3].contains(QLatin1Char('@')));
    QVERIFY(!shown[0].text.contains(QLatin1Char('\n')));
}

// Widgets need a QApplication, which this macro creates before the tests run; the variant without
// a GUI would not do here.
QTEST_MAIN(TestProgress)
#include "test_progress.moc"
