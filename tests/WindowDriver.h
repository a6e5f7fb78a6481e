#pragma once
// Driving the real windows as a person would: controls and menu entries found by their object
// names, entries triggered only when enabled, text typed key by key.
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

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

} // namespace WindowDriver
