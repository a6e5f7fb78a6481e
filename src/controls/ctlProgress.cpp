#include "controls/ctlProgress.h"

#include "controls/ProgressRules.h"
#include "controls/PropertyBag.h"
#include "platform/MessageBox.h"
#include "platform/NumberForms.h"

#include <QPainter>
#include <QResizeEvent>
#include <qdrawutil.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

// The one drawing surface of the bar. It keeps its picture in a retained image that only a
// clear replaces, and painting just puts that image on the screen.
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
    QImage image;
    QSize innerSize; // of the image, in logical pixels

    // Everything the image is drawn from: the setting, and what the value gives under it.
    // Drawing from the same again gives the same picture, so a run that assigns value for
    // every small part redraws only when something shows.
    struct Drawn {
        int style = 0;
        QString captionProperty;
        int min = 0, max = 0;
        QSize inner;
        QRgb fill = 0, fore = 0, back = 0;
        int appearance = -1, borderStyle = -1;
        QFont font;
        qreal dpr = 0;
        QString caption;
        int filled = -1;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn;
    // The values known to give the drawn picture under its setting; empty when from > to.
    int spanFrom = 0;
    int spanTo = -1;
    // The inner size that the next clear() gives.
    QSize nextInnerSize() const
    {
        const int b = borderStyle == 0 ? 0 : appearance == 1 ? 2 : 1;
        return rect().adjusted(b, b, -b, -b).size().expandedTo(QSize(0, 0));
    }

    QColor resolve(int colour) const { return Progress::resolveColour(colour, palette()); }

    // A fresh image of the inner size in the background colour. The border belongs to the
    // picture too: a new one shows with the next drawing, like every other change.
    void clear()
    {
        drawnAppearance = appearance;
        drawnBorderStyle = borderStyle;
        innerSize = innerRect().size().expandedTo(QSize(0, 0));
        const qreal dpr = devicePixelRatioF();
        image = QImage((QSizeF(innerSize) * dpr).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        image.fill(resolve(backColor));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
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
        if (!image.isNull()) {
            p.setClipRect(inner);
            p.drawImage(inner.topLeft(), image);
        }
    }

private:
    int drawnAppearance = 1;
    int drawnBorderStyle = 1;

    int shownAppearance() const { return image.isNull() ? appearance : drawnAppearance; }
    int shownBorderStyle() const { return image.isNull() ? borderStyle : drawnBorderStyle; }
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
    // The new picture reaches the screen at the next return to the event loop, or at once
    // with Refresh. A value that leaves the picture as it is has nothing new to show.
    if (drawProgress(value))
        m_surface->update();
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
    return m_surface->image;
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

bool ctlProgress::drawProgress(int v)
{
    // The surface always covers the control; a hidden control gets its resize event only
    // when shown, so catch up here rather than draw at a stale size.
    if (m_surface->size() != size())
        Resize();
    ProgressSurface::Drawn now;
    now.style = m_captionStyle;
    now.captionProperty = m_caption;
    now.min = m_min;
    now.max = m_max;
    now.inner = m_surface->nextInnerSize();
    now.fill = m_surface->resolve(m_fillColor).rgb();
    now.fore = m_surface->resolve(m_surface->foreColor).rgb();
    now.back = m_surface->resolve(m_surface->backColor).rgb();
    now.appearance = m_surface->appearance;
    now.borderStyle = m_surface->borderStyle;
    now.font = m_surface->font();
    now.dpr = m_surface->devicePixelRatioF();
    ProgressSurface::Drawn& drawn = m_surface->drawn;
    now.caption = drawn.caption;
    now.filled = drawn.filled;
    const bool sameSetting = !m_surface->image.isNull() && now == drawn;
    if (sameSetting && v >= m_surface->spanFrom && v <= m_surface->spanTo) {
        m_lastCaption = drawn.caption;
        return false;
    }
    const auto gives = [&](int value) {
        return std::pair(Progress::captionText(m_captionStyle, m_caption, value, m_min, m_max),
                         Progress::fillWidth(value, m_min, m_max, now.inner.width()));
    };
    const auto picture = gives(v);
    now.caption = picture.first;
    now.filled = picture.second;
    m_lastCaption = picture.first;
    if (sameSetting && now == drawn) {
        // Below the span: the span already reaches as high as this picture does.
        m_surface->spanFrom = qMin(m_surface->spanFrom, v);
        m_surface->spanTo = qMax(m_surface->spanTo, v);
        return false;
    }
    m_surface->spanFrom = 1;
    m_surface->spanTo = 0;
    m_surface->clear();
    QImage& image = m_surface->image;
    if (image.isNull())
        return true;
    drawn = now;
    // Caption and fill both grow with the value, in steps, and values beyond Max draw as Max:
    // so every value from v up to the last one that gives this picture gives it too. Finding
    // that one now spares working the picture out again for each value of a long run.
    m_surface->spanFrom = v;
    if (v >= m_max || gives(m_max) == picture) {
        m_surface->spanTo = std::numeric_limits<int>::max();
    } else {
        int same = v;
        int other = m_max;
        while (other - same > 1) {
            const int mid = same + (other - same) / 2;
            (gives(mid) == picture ? same : other) = mid;
        }
        m_surface->spanTo = same;
    }

    const QRect inner(QPoint(0, 0), m_surface->innerSize);
    QPainter p(&image);
    // Whole glyph pixels only, so the inverted caption has exactly the combined colour.
    QFont captionFont = m_surface->font();
    captionFont.setStyleStrategy(QFont::NoAntialias);
    p.setFont(captionFont);
    const QFontMetrics metrics = p.fontMetrics();
    const int textWidth = metrics.horizontalAdvance(m_lastCaption);
    const int x = Progress::centredLeft(inner.width(), textWidth);
    const int y = int(std::floor((inner.height() - metrics.height()) / 2.0));
    p.setPen(m_surface->resolve(m_surface->foreColor));
    p.drawText(QPoint(x, y + metrics.ascent()), m_lastCaption);

    // Max <= Min fills nothing: the bar is drawn empty with 0% (see Progress::percentText).
    const int filled = Progress::fillWidth(v, m_min, m_max, inner.width());
    if (filled > 0) {
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.fillRect(QRect(0, 0, filled, inner.height()), m_surface->resolve(m_fillColor));
    }
    return true;
}
