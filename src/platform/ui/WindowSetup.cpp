#include "platform/ui/WindowSetup.h"

#include "platform/ui/Geometry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <optional>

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

// Moves the handle's window while the left button is held on the handle.
class DragMove : public QObject
{
public:
    explicit DragMove(QWidget& handle) : QObject(&handle), m_handle(handle)
    {
        handle.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_handle)
            return false;
        QWidget* window = m_handle.window();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton)
                return false;
            // The window manager's own move keeps to its rules (edges, other screens).
            QWindow* handleWindow = window->windowHandle();
            m_grip = handleWindow && handleWindow->startSystemMove()
                         ? std::nullopt
                         : std::optional(press->globalPosition().toPoint() - window->pos());
            return true;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (!m_grip || !(move->buttons() & Qt::LeftButton))
                return false;
            window->move(move->globalPosition().toPoint() - *m_grip);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                m_grip.reset();
            return false;
        default:
            return false;
        }
    }

private:
    QWidget& m_handle;
    // Where the pointer holds the window, while it follows the pointer itself.
    std::optional<QPoint> m_grip;
};

// Remembers the active window as a modal window opens and activates it again as that closes.
class FocusReturn : public QObject
{
public:
    explicit FocusReturn(QObject* parent) : QObject(parent)
    {
        // A manager may hand the focus to a window of its own choosing a moment after the box
        // is gone, even after a first request: for a short while that choice is undone.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            if (!m_returnTo || !m_since.isValid() || m_since.elapsed() > GraceMs)
                return;
            // Only a move to a window that owns it is undone (xfwm4 picks the main window); one
            // to another window is the user's.
            if (now && !owns(now, m_returnTo))
                return;
            giveBack();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() ||
            (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || !w->isModal())
            return false;
        if (event->type() == QEvent::Show) {
            QWidget* before = QApplication::activeWindow();
            if (before && before != w)
                m_before.insert(w, before);
            m_since.invalidate();
            return false;
        }
        m_returnTo = m_before.take(w);
        if (!m_returnTo)
            return false;
        m_since.start();
        QTimer::singleShot(0, this, [this] { giveBack(); });
        return false;
    }

private:
    static constexpr qint64 GraceMs = 1000;

    static bool owns(QWindow* window, QWidget* w)
    {
        for (QWidget* owner = w->parentWidget(); owner; owner = owner->parentWidget())
            if (owner->window()->windowHandle() == window)
                return true;
        return false;
    }

    void giveBack()
    {
        if (m_returnTo && m_returnTo->isVisible() && !QApplication::activeModalWidget() &&
            QApplication::activeWindow() != m_returnTo)
            WindowSetup::bringToFront(*m_returnTo);
    }

    QHash<QWidget*, QPointer<QWidget>> m_before;
    QPointer<QWidget> m_returnTo;
    QElapsedTimer m_since;
};

} // namespace

namespace WindowSetup
{

void returnFocusAfterModals()
{
    static FocusReturn* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new FocusReturn(qApp);
    qApp->installEventFilter(filter);
}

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

void ownedBy(QWidget& window, QWidget& owner)
{
    // X11 window managers keep only transient windows above another, and Qt makes a window
    // transient for its parent when it is of the dialog type.
    window.setParent(&owner, (window.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

void movesWindowByDragging(QWidget& handle)
{
    new DragMove(handle);
}

void closesOnEscape(QWidget& window)
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &window, &QWidget::close);
}

} // namespace WindowSetup
