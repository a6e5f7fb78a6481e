/*
 * Drives the main window with mouse clicks and watches which other top-level windows come and go.
 * The menu test first gathers the actions from the menu bar and its drop-downs, then hands them
 * one at a time to pick() and counts the result with shownWindows(). The configuration and current
 * folders are moved to a temporary folder before any frmMain is built. The record of message boxes
 * is shared by the whole process, so the test reads it before cleanup() empties it.
 */
#include "app/frmMain.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// The whole program as a user meets it: every entry of the main menu opens a window, which
// closes again and comes back fresh.
class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void everyMenuEntryOpensAWindow();

private:
    QTemporaryDir m_dir;
};

namespace
{
// An open drop-down is a visible top-level widget too, so menus are left out; otherwise the menu
// just clicked could count as the window it opened.
QList<QWidget*> shownWindows(const QWidget* main)
{
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !qobject_cast<QMenu*>(w))
            shown << w;
    return shown;
}

// Picks an entry with the mouse: straight from the menu bar, or from the drop-down it sits in.
bool pick(frmMain& main, QAction* entry)
{
    QMenuBar* bar = main.menuBar();
    if (bar->actions().contains(entry)) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(entry).center());
        return true;
    }
    // Only one level of drop-down is searched, so an entry inside a nested submenu gives false.
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (!menu || !menu->actions().contains(entry))
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        if (!QTest::qWaitFor([&] { return menu->isVisible(); }))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        // Waiting for the menu to hide keeps an open popup from catching the next click.
        return QTest::qWaitFor([&] { return !menu->isVisible(); });
    }
    return false;
}
} // namespace

void TestProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir::setCurrent(m_dir.path());
}

void TestProgram::cleanup()
{
    MsgBox::reset();
}

void TestProgram::everyMenuEntryOpensAWindow()
{
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(shownWindows(&main).isEmpty()); // the others load hidden

    QList<QAction*> entries;
    for (QAction* top : main.menuBar()->actions()) {
        if (!top->menu()) {
            entries << top;
            continue;
        }
        for (QAction* a : top->menu()->actions())
            if (!a->isSeparator() && !a->menu() && a->objectName() != QLatin1String("mnuFileExit"))
                entries << a;
    }
    // Without this, an empty menu would let the loop below pass having checked nothing.
    QVERIFY(entries.size() >= 2);

    for (QAction* entry : entries) {
        const QByteArray what = entry->objectName().toLatin1();
        QString windowName;
        for (int round = 0; round < 2; ++round) {
            QVERIFY2(entry->isEnabled(), what);
            QVERIFY2(pick(main, entry), what);
            // Exactly one: a window left from the round before, or a second one opened by the same
            // click, fails here.
            QTRY_COMPARE_WITH_TIMEOUT(shownWindows(&main).size(), 1, 2000);
            QPointer<QWidget> window = shownWindows(&main).first();
            QVERIFY2(!window->objectName().isEmpty(), what);
            // The second time round it is a fresh window of the same kind.
            if (round == 1)
                QCOMPARE(window->objectName(), windowName);
            windowName = window->objectName();
            QVERIFY2(window->testAttribute(Qt::WA_DeleteOnClose), what);
            QCOMPARE(QApplication::activeModalWidget(), nullptr); // modeless
            QVERIFY(window->close());
            // WA_DeleteOnClose deletes through the event loop, after close() has returned, so the
            // check has to wait. The QPointer turns null by itself when the widget is gone.
            QTRY_VERIFY2(window.isNull(), what);
            QVERIFY(main.isVisible());
        }
    }
    QVERIFY(MsgBox::shown().isEmpty());
}

QTEST_MAIN(TestProgram)
#include "test_program.moc"
