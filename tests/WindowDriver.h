#pragma once
// Driving the real windows as a person would: controls and menu entries found by their object
// names, entries triggered only when enabled, text typed key by key.
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/ui/MessageBox.h"

#include <functional>
#include <memory>

namespace WindowDriver
{

// The child of w with this object name; a missing one is reported, and the caller's next
// check fails on the null pointer.
template <class T> T* child(const QObject* w, const char* name)
{
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c)
        qWarning("no %s", name);
    return c;
}

inline QAction* action(const QObject* w, const char* name)
{
    return w->findChild<QAction*>(QLatin1String(name));
}

// Triggers a menu entry as a click would: a missing or disabled entry fails the test.
inline void trigger(const QObject* w, const char* name)
{
    QAction* a = action(w, name);
    QVERIFY2(a, name);
    QVERIFY2(a->isEnabled(), name);
    a->trigger();
}

// Replaces the box's text by typing, so that the window's change handlers run as for a person.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Runs act on the first modal widget of type T that comes up within ten seconds, from inside
// its own event loop, as a person answering it would. One that a failed check left open is
// closed, so the test does not hang.
template <class T> void whenModal(QObject* owner, std::function<void(T*)> act)
{
    auto* poll = new QTimer(owner);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, owner, [poll, started, act] {
        if (T* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(modal);
            if (modal->isVisible() && QTest::currentTestFailed())
                modal->close();
        } else if (started->elapsed() > 10000) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
}

// What the window system was last given for the widget. On the offscreen platform
// QScreen::grabWindow reads the window's backing store, which only a paint changes; grab()
// would paint the widget afresh and so show its state, not the screen.
inline QImage onScreen(QWidget* w)
{
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    return top->screen()
        ->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// For tests that expect no real message box: one that appears is closed, so the test goes on,
// and remembered, so that cleanup() can fail the test for it.
class UnexpectedBoxes
{
public:
    UnexpectedBoxes()
    {
        m_watch.setInterval(50);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_seen = true;
                box->reject();
            }
        });
        m_watch.start();
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_watch;
    bool m_seen = false;
};

// That box is the note that the leftover of a stopped run at path was removed. The caller
// returns when QTest::currentTestFailed().
inline void verifyLeftoverNote(const MsgBox::Shown& box, const QString& path)
{
    QCOMPARE(box.text, path + QStringLiteral(": removed, left over from a run that was stopped"));
    QCOMPARE(box.style, int(MsgBox::OkOnly | MsgBox::Information));
    QCOMPARE(box.title, QStringLiteral("Left Over Files Removed"));
}

} // namespace WindowDriver
