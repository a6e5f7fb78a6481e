#pragma once
// The progress bar: a horizontal bar that fills from the left, with a centred caption that the
// fill inverts (NOT-XOR) so it stays readable. Its picture is a retained image that only an
// assignment to value redraws, from the setting at that assignment; that assignment shows it at
// the next return to the event loop, and Refresh puts it on the screen at once. The drawing
// itself waits until the picture is painted or asked for, so only the last of many
// assignments between two paints is drawn.
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

class PropertyBag;
class ProgressSurface;

class ctlProgress : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int CaptionStyle READ CaptionStyle WRITE setCaptionStyle)
    Q_PROPERTY(int FillColor READ FillColor WRITE setFillColor)
    Q_PROPERTY(int Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledProperty)
    Q_PROPERTY(int ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QFont CaptionFont READ CaptionFont WRITE setCaptionFont)

public:
    explicit ctlProgress(QWidget* parent = nullptr);
    ~ctlProgress() override;

    int Max() const;
    void setMax(int max);
    int Min() const;
    void setMin(int min);

    // Stored exactly as given (never clamped); redraws the retained image and schedules its
    // repaint when the picture changes; sends no notice.
    int value() const;
    void setValue(int value);

    // Stored without leading and trailing blanks.
    QString Caption() const;
    void setCaption(const QString& caption);

    // 0 nothing, 1 the caption, 2 the percentage, anything else caption and percentage.
    // The 16-bit setters return false, storing and sending nothing, for a value outside
    // -32768..32767; Appearance and BorderStyle also refuse anything but 0 and 1.
    int CaptionStyle() const;
    bool setCaptionStyle(int style);
    int Appearance() const; // 0 flat, 1 three-dimensional
    bool setAppearance(int appearance);
    int BorderStyle() const; // 0 none, 1 single line
    bool setBorderStyle(int borderStyle);

    // Whether the drawing surface takes input. Named apart from QWidget::setEnabled, which
    // stays the toolkit's own (it enables the whole control and sends no notice).
    bool Enabled() const;
    void setEnabledProperty(bool enabled);

    // Colours are 0x00BBGGRR; bit 31 set names a system colour by its low byte.
    int FillColor() const;
    void setFillColor(int colour);
    int ForeColor() const;
    void setForeColor(int colour);
    int BackColor() const;
    void setBackColor(int colour);

    QFont CaptionFont() const;
    void setCaptionFont(const QFont& font);

    // Presents the retained image at once, without waiting for the event loop.
    void Refresh();
    // The modal About box.
    void About();

    // Host lifecycle: a new instance, a loaded instance, saving, and the control's new size.
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    void Resize();

    // The retained image (null until value is first assigned) and the caption text drawn last.
    QImage image() const;
    QString captionText() const;

signals:
    // A stored property changed, so the host's stored set must be saved again.
    void propertyChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyCaptionFont();

    ProgressSurface* m_surface = nullptr;
    // A loaded instance starts from zero and empty; InitProperties gives a new one its defaults.
    int m_max = 0;
    int m_min = 0;
    int m_value = 0;
    QString m_caption;
    qint16 m_captionStyle = 0;
    int m_fillColor = 0;
    QString m_lastCaption;
};
