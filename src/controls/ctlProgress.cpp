#include "controls/ctlProgress.h"

#include "controls/ProgressRules.h"
#include "controls/PropertyBag.h"
#include "platform/NumberForms.h"
#include "platform/ui/MessageBox.h"

#include <QPainter>
#include <QResizeEvent>
#include <qdrawutil.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

// The one drawing surface of the bar. It keeps its picture in a retained image that only an
// assignment to value replaces. Drawing waits until the picture is looked at (a paint, or the
// image asked for), so many assignments between two paints draw only the last one's picture,
// from the setting as it was at that assignment.
class ProgressSurface : public QWidget
{
public:
    explicit ProgressSurface(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("picProgress"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    int appearance = 1;
    int borderStyle = 1;
    int foreColor = Progress::ButtonText;
    int backColor = Progress::ButtonFace;

    // Everything a picture is drawn from: the setting, and what the value gives under it.
    // Drawing from the same again gives the same picture, so a run that assigns value for
    // every small part redraws only when something shows.
    struct Drawn {
        int style = 0;
        QString captionProperty;
        int min = 0, max = 0;
        QSize inner;
        QColor fill, fore, back;
        int appearance = -1, borderStyle = -1;
        QFont font;
        qreal dpr = 0;
        QString caption;
        int percent = 0; // what the caption says of the value, where it says anything
        int filled = -1;
        bool operator==(const Drawn&) const = default;

        // Whether value v gives this picture under this setting. The caption changes with the
        // value only through its percentage, which is much cheaper to compare.
        bool givenBy(int v) const
        {
            return Progress::fillWidth(v, min, max, inner.width()) == filled &&
                   (!Progress::showsPercent(style) || Progress::percentOf(v, min, max) == percent);
        }
        bool samePicture(const Drawn& other) const
        {
            return filled == other.filled && caption == other.caption;
        }
    };

    // The values known to give a picture under its setting; empty when from > to. Caption and
    // fill both grow with the value, in steps, and values beyond Max draw as Max: so every
    // value between two that give a picture gives it too.
    struct Span {
        int from = 1;
        int to = 0;
        bool reachesEnd = false; // no value above `to` gives it
        bool holds(int v) const { return v >= from && v <= to; }
        void take(int v)
        {
            if (from > to) {
                from = to = v;
                return;
            }
            from = qMin(from, v);
            to = qMax(to, v);
        }
    };

    // The surface's own part of the setting as it is now; the caption's part is the bar's.
    Drawn setting() const
    {
        Drawn now;
        now.inner = nextInnerSize();
        now.fore = resolve(foreColor);
        now.back = resolve(backColor);
        now.appearance = appearance;
        now.borderStyle = borderStyle;
        now.font = font();
        now.dpr = devicePixelRatioF();
        return now;
    }

    // An assignment of v under the setting `now`: the picture it gives is kept to be drawn
    // and a repaint is scheduled, unless the image already shows that picture. Gives the
    // caption of that picture.
    QString assign(Drawn now, int v);

    // The retained image, with the picture last assigned drawn on it.
    const QImage& image()
    {
        settle();
        return m_image;
    }

    QColor resolve(int colour) const { return Progress::resolveColour(colour, palette()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        settle();
        QPainter p(this);
        if (shownBorderStyle() != 0) {
            if (shownAppearance() == 1)
                qDrawWinPanel(&p, rect(), palette(), true);
            else
                qDrawPlainRect(&p, rect(), resolve(int(0x80000006u)), 1);
        }
        const QRect inner = innerRect();
        // Before the first drawing, or after the bar grew, the uncovered part shows the
        // background; the image itself is only replaced by the next drawing.
        p.fillRect(inner, resolve(backColor));
        if (!m_image.isNull()) {
            p.setClipRect(inner);
            p.drawImage(inner.topLeft(), m_image);
        }
    }

private:
    struct Pending {
        Drawn picture;
        Span span;
    };

    QImage m_image;
    // What the image was drawn from. The border belongs to the picture too: a new one shows
    // with the next drawing, like every other change.
    Drawn m_drawn;
    int m_drawnAppearance = 1;
    int m_drawnBorderStyle = 1;
    Span m_span;
    // The picture last assigned, while the image does not show it yet.
    std::optional<Pending> m_pending;

    void settle()
    {
        if (!m_pending)
            return;
        const Pending pending = std::move(*m_pending);
        m_pending.reset();
        draw(pending.picture, pending.span);
    }

    // Draws `picture` from its setting alone, never from the members as they are now; `given`
    // holds the values known to give it.
    void draw(const Drawn& picture, Span given);

    // The inner size of a picture drawn under the setting as it is now.
    QSize nextInnerSize() const
    {
        const int b = borderStyle == 0 ? 0 : appearance == 1 ? 2 : 1;
        return rect().adjusted(b, b, -b, -b).size().expandedTo(QSize(0, 0));
    }

    int shownAppearance() const { return m_image.isNull() ? appearance : m_drawnAppearance; }
    int shownBorderStyle() const { return m_image.isNull() ? borderStyle : m_drawnBorderStyle; }
    QRect innerRect() const
    {
        int b = 0;
        if (shownBorderStyle() != 0)
            b = shownAppearance() == 1 ? 2 : 1;
        return rect().adjusted(b, b, -b, -b);
    }
};

namespace
{

// Finds every value from given.to up that gives the picture. Short spans are the common case
// in a run of many parts, so the search gallops up before it halves.
void reachEnd(const ProgressSurface::Drawn& picture, ProgressSurface::Span& given)
{
    given.reachesEnd = true;
    qint64 same = given.to;
    if (same >= picture.max) {
        given.to = std::numeric_limits<int>::max();
        return;
    }
    qint64 other = picture.max;
    for (qint64 step = 1; same + step < picture.max; step *= 2) {
        if (!picture.givenBy(int(same + step))) {
            other = same + step;
            break;
        }
        same += step;
    }
    if (other == picture.max && picture.givenBy(picture.max)) {
        given.to = std::numeric_limits<int>::max();
        return;
    }
    while (other - same > 1) {
        const qint64 mid = same + (other - same) / 2;
        (picture.givenBy(int(mid)) ? same : other) = mid;
    }
    given.to = int(same);
}

} // namespace

QString ProgressSurface::assign(Drawn now, int v)
{
    now.caption = m_drawn.caption;
    now.percent = m_drawn.percent;
    now.filled = m_drawn.filled;
    const bool sameAsImage = !m_image.isNull() && now == m_drawn;
    if (sameAsImage && m_span.holds(v)) {
        // Back to the picture on the image: one asked for since then is not wanted.
        m_pending.reset();
        return m_drawn.caption;
    }
    bool sameAsPending = false;
    if (m_pending) {
        now.caption = m_pending->picture.caption;
        now.percent = m_pending->picture.percent;
        now.filled = m_pending->picture.filled;
        sameAsPending = now == m_pending->picture;
        if (sameAsPending && m_pending->span.holds(v))
            return now.caption;
    }
    now.caption = Progress::captionText(now.style, now.captionProperty, v, now.min, now.max);
    now.percent = Progress::percentOf(v, now.min, now.max);
    now.filled = Progress::fillWidth(v, now.min, now.max, now.inner.width());
    if (sameAsImage && now.samePicture(m_drawn)) {
        m_pending.reset();
        m_span.take(v);
        return now.caption;
    }
    if (sameAsPending && now.samePicture(m_pending->picture)) {
        // A second value for the waiting picture: more are likely to follow, so find them.
        Span& span = m_pending->span;
        span.take(v);
        if (!span.reachesEnd)
            reachEnd(now, span);
        return now.caption;
    }
    QString caption = now.caption;
    m_pending = Pending{std::move(now), Span{}};
    m_pending->span.take(v);
    // A hidden surface gets no repaint from update(); showing it paints it anyway. Asking
    // again while one is scheduled costs Qt next to nothing.
    update();
    return caption;
}

void ProgressSurface::draw(const Drawn& picture, Span given)
{
    m_span = Span{};
    m_drawnAppearance = picture.appearance;
    m_drawnBorderStyle = picture.borderStyle;
    // An image of the same size is drawn over; one still shared by a caller is left to them.
    const QSize pixels = (QSizeF(picture.inner) * picture.dpr).toSize();
    if (m_image.isNull() || m_image.size() != pixels || m_image.devicePixelRatio() != picture.dpr) {
        m_image = QImage(pixels, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(picture.dpr);
    }
    m_image.fill(picture.back);
    if (m_image.isNull())
        return;
    m_drawn = picture;
    // Finding every value that gives this picture now spares working it out again for each
    // value of a long run.
    if (!given.reachesEnd)
        reachEnd(picture, given);
    m_span = given;

    const QRect inner(QPoint(0, 0), picture.inner);
    QPainter p(&m_image);
    // Whole glyph pixels only, so the inverted caption has exactly the combined colour.
    QFont captionFont = picture.font;
    captionFont.setStyleStrategy(QFont::NoAntialias);
    p.setFont(captionFont);
    const QFontMetrics metrics = p.fontMetrics();
    const int textWidth = metrics.horizontalAdvance(picture.caption);
    const int x = Progress::centredLeft(inner.width(), textWidth);
    const int y = int(std::floor((inner.height() - metrics.height()) / 2.0));
    p.setPen(picture.fore);
    p.drawText(QPoint(x, y + metrics.ascent()), picture.caption);

    // Max <= Min fills nothing: the bar is drawn empty with 0% (see Progress::percentText).
    if (picture.filled > 0) {
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.fillRect(QRect(0, 0, picture.filled, inner.height()), picture.fill);
    }
}

namespace
{

bool fitsIn16Bits(int v)
{
    return v >= std::numeric_limits<qint16>::min() && v <= std::numeric_limits<qint16>::max();
}

// A stored number as a whole number, halves to even; empty when it is not a number.
std::optional<double> storedNumber(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return Numbers::wholeValue(v.toString());
    if (!v.canConvert<double>())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return Numbers::roundHalfEven(d);
}

std::optional<int> storedInt(const QVariant& v)
{
    const auto d = storedNumber(v);
    if (!d || *d < std::numeric_limits<int>::min() || *d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*d);
}

// Colours are 32-bit patterns; both the signed and the unsigned reading of one are accepted.
std::optional<int> storedColour(const QVariant& v)
{
    const auto d = storedNumber(v);
    if (!d || *d < std::numeric_limits<int>::min() || *d > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return int(quint32(qint64(*d)));
}

std::optional<bool> storedBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    const auto d = storedNumber(v);
    if (!d)
        return std::nullopt;
    return *d != 0.0;
}

std::optional<QString> storedText(const QVariant& v)
{
    if (!v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

std::optional<QFont> storedFont(const QVariant& v)
{
    if (v.typeId() == QMetaType::QFont)
        return v.value<QFont>();
    if (v.typeId() == QMetaType::QString) {
        QFont f;
        if (f.fromString(v.toString()))
            return f;
    }
    return std::nullopt;
}

} // namespace

ctlProgress::ctlProgress(QWidget* parent) : QWidget(parent), m_surface(new ProgressSurface(this))
{
    Resize();
}

ctlProgress::~ctlProgress() = default;

int ctlProgress::Max() const
{
    return m_max;
}

void ctlProgress::setMax(int max)
{
    m_max = max;
    emit propertyChanged();
}

int ctlProgress::Min() const
{
    return m_min;
}

void ctlProgress::setMin(int min)
{
    m_min = min;
    emit propertyChanged();
}

int ctlProgress::value() const
{
    return m_value;
}

void ctlProgress::setValue(int value)
{
    m_value = value;
    // The surface always covers the control; a hidden control gets its resize event only
    // when shown, so catch up here rather than draw at a stale size.
    if (m_surface->size() != size())
        Resize();
    // The picture is drawn from the setting as it is now, whatever changes before it shows:
    // at the next return to the event loop, or at once with Refresh.
    ProgressSurface::Drawn now = m_surface->setting();
    now.style = m_captionStyle;
    now.captionProperty = m_caption;
    now.min = m_min;
    now.max = m_max;
    now.fill = m_surface->resolve(m_fillColor);
    m_lastCaption = m_surface->assign(std::move(now), value);
}

QString ctlProgress::Caption() const
{
    return m_caption;
}

void ctlProgress::setCaption(const QString& caption)
{
    m_caption = caption.trimmed();
    emit propertyChanged();
}

int ctlProgress::CaptionStyle() const
{
    return m_captionStyle;
}

bool ctlProgress::setCaptionStyle(int style)
{
    if (!fitsIn16Bits(style))
        return false;
    m_captionStyle = qint16(style);
    emit propertyChanged();
    return true;
}

int ctlProgress::Appearance() const
{
    return m_surface->appearance;
}

bool ctlProgress::setAppearance(int appearance)
{
    if (!fitsIn16Bits(appearance) || (appearance != 0 && appearance != 1))
        return false;
    m_surface->appearance = appearance;
    emit propertyChanged();
    return true;
}

int ctlProgress::BorderStyle() const
{
    return m_surface->borderStyle;
}

bool ctlProgress::setBorderStyle(int borderStyle)
{
    if (!fitsIn16Bits(borderStyle) || (borderStyle != 0 && borderStyle != 1))
        return false;
    m_surface->borderStyle = borderStyle;
    emit propertyChanged();
    return true;
}

bool ctlProgress::Enabled() const
{
    return m_surface->isEnabledTo(this);
}

void ctlProgress::setEnabledProperty(bool enabled)
{
    m_surface->setEnabled(enabled);
    emit propertyChanged();
}

int ctlProgress::FillColor() const
{
    return m_fillColor;
}

void ctlProgress::setFillColor(int colour)
{
    m_fillColor = colour;
    emit propertyChanged();
}

int ctlProgress::ForeColor() const
{
    return m_surface->foreColor;
}

void ctlProgress::setForeColor(int colour)
{
    m_surface->foreColor = colour;
    emit propertyChanged();
}

int ctlProgress::BackColor() const
{
    return m_surface->backColor;
}

void ctlProgress::setBackColor(int colour)
{
    m_surface->backColor = colour;
    emit propertyChanged();
}

QFont ctlProgress::CaptionFont() const
{
    return font();
}

void ctlProgress::setCaptionFont(const QFont& captionFont)
{
    setFont(captionFont);
    applyCaptionFont();
    emit propertyChanged();
}

void ctlProgress::Refresh()
{
    m_surface->repaint();
}

void ctlProgress::About()
{
    const QString text = QStringLiteral("Progress Bar v1.0\r"
                                        "Bravik  2000 developers\r"
                                        "November 30, 1999\r"
                                        "bravik2000@users.noreply.example");
    MsgBox::show(this, text, MsgBox::OkOnly | MsgBox::Information, QStringLiteral("About"));
}

void ctlProgress::InitProperties()
{
    setMax(100);
    setMin(0);
    // The control's own background is button face; the bar takes it over.
    setBackColor(Progress::ButtonFace);
    setFillColor(Progress::Blue);
    setCaptionStyle(2);
    applyCaptionFont();
}

void ctlProgress::ReadProperties(const PropertyBag& bag)
{
    // Each entry stands alone: one that cannot be converted or is refused is skipped.
    if (const auto v = storedInt(bag.read(QStringLiteral("Appearance"), Appearance()));
        v && fitsIn16Bits(*v) && (*v == 0 || *v == 1))
        m_surface->appearance = *v;
    if (const auto v = storedColour(bag.read(QStringLiteral("ForeColor"), ForeColor())))
        m_surface->foreColor = *v;
    if (const auto v = storedColour(bag.read(QStringLiteral("BackColor"), BackColor())))
        m_surface->backColor = *v;
    if (const auto v = storedColour(bag.read(QStringLiteral("FillColor"), FillColor())))
        m_fillColor = *v;
    if (const auto v = storedInt(bag.read(QStringLiteral("BorderStyle"), 1)))
        setBorderStyle(*v);
    if (const auto v = storedInt(bag.read(QStringLiteral("CaptionStyle"), 3)))
        setCaptionStyle(*v);
    if (const auto v = storedBool(bag.read(QStringLiteral("Enabled"), true)))
        setEnabledProperty(*v);
    if (const auto v = storedText(bag.read(QStringLiteral("Caption"), QString())))
        setCaption(*v);
    if (const auto v = storedInt(bag.read(QStringLiteral("Max"), 100)))
        setMax(*v);
    if (const auto v = storedInt(bag.read(QStringLiteral("Min"), 0)))
        setMin(*v);
    // No reading default: an absent entry leaves the font as it is.
    if (const auto v = storedFont(bag.read(QStringLiteral("CaptionFont"))))
        setCaptionFont(*v);
}

void ctlProgress::WriteProperties(PropertyBag& bag) const
{
    bag.write(QStringLiteral("Appearance"), Appearance());
    bag.write(QStringLiteral("ForeColor"), ForeColor());
    bag.write(QStringLiteral("BackColor"), BackColor());
    bag.write(QStringLiteral("FillColor"), FillColor());
    bag.write(QStringLiteral("BorderStyle"), BorderStyle(), 1);
    bag.write(QStringLiteral("CaptionStyle"), CaptionStyle(), 3);
    bag.write(QStringLiteral("Enabled"), Enabled(), true);
    bag.write(QStringLiteral("Caption"), Caption());
    bag.write(QStringLiteral("Max"), Max(), 100);
    bag.write(QStringLiteral("Min"), Min(), 0);
    bag.write(QStringLiteral("CaptionFont"), CaptionFont());
}

void ctlProgress::Resize()
{
    m_surface->setGeometry(0, 0, width(), height());
}

QImage ctlProgress::image() const
{
    return m_surface->image();
}

QString ctlProgress::captionText() const
{
    return m_lastCaption;
}

void ctlProgress::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void ctlProgress::applyCaptionFont()
{
    m_surface->setFont(font());
}
