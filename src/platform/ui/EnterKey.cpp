#include "platform/ui/EnterKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace
{

// A key that no widget took travels up to its window, where this filter sees it.
class EnterPresses : public QObject
{
public:
    explicit EnterPresses(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QPushButton*>(m_window->focusWidget());
        if (!button || button->window() != m_window || !button->isEnabled() || !button->isVisible())
            return false;
        // A held key presses once, not at the keyboard's repeat rate.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }

private:
    QWidget* m_window;
};

} // namespace

namespace EnterKey
{

void pressesFocusedButton(QWidget* window)
{
    new EnterPresses(window);
}

} // namespace EnterKey
