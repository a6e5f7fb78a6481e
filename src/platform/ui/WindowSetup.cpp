#include "platform/ui/WindowSetup.h"

#include "platform/ui/Geometry.h"

#include <QEvent>
#include <QScreen>

namespace
{

// Centres its window at the window's first Show, before it is painted, and then goes.
class PlaceWhenShown : public QObject
{
public:
    explicit PlaceWhenShown(QWidget& window) : QObject(&window), m_window(window)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show) {
            if (const QScreen* s = m_window.screen())
                m_window.move(
                    Geometry::centredPosition(s->geometry(), m_window.frameGeometry().size()));
            m_window.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
};

} // namespace

namespace WindowSetup
{

Qt::WindowFlags fixedFlags(Qt::WindowType kind)
{
    return kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void prepare(QWidget& window, const char* objectName, QLatin1String caption, const QIcon& icon)
{
    window.setObjectName(QLatin1String(objectName));
    window.setAttribute(Qt::WA_DeleteOnClose);
    window.setWindowTitle(caption);
    window.setWindowIcon(icon);
}

void bringToFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

void centreNow(QWidget& window)
{
    if (const QScreen* s = window.screen())
        window.move(Geometry::centredPosition(s->geometry(), window.size()));
}

void centreWhenShown(QWidget& window)
{
    new PlaceWhenShown(window);
}

} // namespace WindowSetup
