#include "TestFiles.h"
#include "gui/XDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The built program under real window managers on a private X server, seen from outside as a
// desktop sees it: the stacking order and the active window the manager publishes on the root,
// the main window's own properties, and the pointer and keys a person uses.
class TestWindowManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void openedWindowsStandAboveTheMain_data();
    void openedWindowsStandAboveTheMain();
    void mainIsAnOrdinaryWindow_data();
    void mainIsAnOrdinaryWindow();
    void splitShowsTheWholeWindow_data();
    void splitShowsTheWholeWindow();
    void boxGivesTheKeysBack_data();
    void fixedWindowsCannotBeMaximised_data();
    void fixedWindowsCannotBeMaximised();
    void boxGivesTheKeysBack();

private:
    QTemporaryDir m_dir;
    QString m_program;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<WindowManager> m_wm;
    std::unique_ptr<QProcess> m_run;
    QString m_main;

    // Starts a server, the manager and the program (with arguments); skips the row where no
    // manager can be had.
    void start(const QString& manager, const QStringList& arguments = {});
    void activate(const QString& window) const;
    int stackingIndex(const QString& window) const
    {
        return int(m_x->windows(QStringLiteral("_NET_CLIENT_LIST_STACKING")).indexOf(window));
    }
    bool onTop(const QString& window) const
    {
        const QStringList stack = m_x->windows(QStringLiteral("_NET_CLIENT_LIST_STACKING"));
        return !stack.isEmpty() && stack.last() == window;
    }
    QPoint position(const QString& window) const;
    // Where the window's own area is on the screen, inside the manager's frame.
    QRect area(const QString& window) const;
    // What the screen shows now, as the X server holds it.
    QImage screen(const QString& name) const;
};

void TestWindowManager::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("xfwm4 and openbox manage X11 windows; Windows stacks its own");
#endif
    QVERIFY(m_dir.isValid());
    m_program = qEnvironmentVariable("BRAVIK_BINARY_DIR") + QStringLiteral("/bravik2000");
    if (!QFileInfo(m_program).isExecutable())
        QSKIP("no built program beside the tests (BRAVIK_BINARY_DIR)");
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("Xvfb, xdotool, xprop and xwininfo are needed (build.sh test installs them)");
}

void TestWindowManager::cleanup()
{
    if (m_run) {
        m_run->kill();
        m_run->waitForFinished();
    }
    m_run.reset();
    m_wm.reset();
    m_x.reset();
    m_main.clear();
}

void TestWindowManager::start(const QString& manager, const QStringList& arguments)
{
    m_x = std::make_unique<XServer>();
    QVERIFY2(!m_x->display.isEmpty(), "Xvfb did not start");
    m_wm = std::make_unique<WindowManager>(*m_x, manager);
    if (!m_wm->running)
        QSKIP(qPrintable(manager +
                         QStringLiteral(" could not be started here (build.sh test "
                                        "installs xfwm4, openbox and dbus-x11): ") +
                         m_wm->output()));
    m_run = std::make_unique<QProcess>();
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_run->setProcessEnvironment(env);
    m_run->setWorkingDirectory(m_dir.path());
    m_run->start(m_program, arguments);
    QVERIFY(m_run->waitForStarted());
    m_main = m_x->window(m_run->processId(), QStringLiteral("^Bravik  2000 v1.26$"));
    QVERIFY2(!m_main.isEmpty(), m_run->readAllStandardError().constData());
}

void TestWindowManager::activate(const QString& window) const
{
    // As a click on its taskbar entry: the manager is asked to activate it.
    m_x->xdotool({"windowactivate", "--sync", window});
}

QPoint TestWindowManager::position(const QString& window) const
{
    // "Window N\n  Position: X,Y (screen: 0)\n  Geometry: WxH"
    static const QRegularExpression at(QStringLiteral("Position: (-?[0-9]+),(-?[0-9]+)"));
    const auto m = at.match(m_x->xdotool({"getwindowgeometry", window}));
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

QRect TestWindowManager::area(const QString& window) const
{
    const QString info = m_x->tool(QStringLiteral("xwininfo"), {"-id", window});
    const auto number = [&](const char* label) {
        const QRegularExpression line(QLatin1String(label) + QStringLiteral(": *(-?[0-9]+)"));
        const auto m = line.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

void TestWindowManager::openedWindowsStandAboveTheMain_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QStringList>("keys"); // typed into the main window; none: started with a file
    QTest::addColumn<QString>("title");
    for (const char* manager : {"xfwm4", "openbox"}) {
        const QString wm = QLatin1String(manager);
        QTest::addRow("%s: help", manager) << wm << QStringList{"alt+h"} << "^Quelvar Help$";
        QTest::addRow("%s: about", manager) << wm << QStringList{"alt+a"} << "^About Bravik";
        QTest::addRow("%s: encode", manager) << wm << QStringList{"alt+f", "e"} << "^Encode";
        QTest::addRow("%s: split/join", manager)
            << wm << QStringList{"alt+f", "Down", "Return"} << "^File Split/Join$";
        QTest::addRow("%s: split/join for a file", manager)
            << wm << QStringList{} << "^File Split/Join$";
    }
}

void TestWindowManager::openedWindowsStandAboveTheMain()
{
    QFETCH(QString, manager);
    QFETCH(QStringList, keys);
    QFETCH(QString, title);

    const QString file = m_dir.filePath(QStringLiteral("movie.avi"));
    TestFiles::writeFile(file, "film");
    start(manager, keys.isEmpty() ? QStringList{file} : QStringList{});
    if (QTest::currentTestFailed() || !m_run)
        return;
    const auto openFromMenu = [&] {
        activate(m_main);
        QStringList typed{"key", "--delay", "150"};
        m_x->xdotool(typed + keys);
    };
    if (!keys.isEmpty())
        openFromMenu();
    const QString opened = m_x->window(m_run->processId(), title);
    QVERIFY2(!opened.isEmpty(), qPrintable(title));

    // Opened in front of the main window, and active.
    QTRY_VERIFY2(stackingIndex(opened) > stackingIndex(m_main) && stackingIndex(m_main) >= 0,
                 "the opened window is below the main window");
    QTRY_COMPARE(m_x->activeWindow(), opened);

    // Activating the main window brings it forward, but never above what it opened.
    activate(m_main);
    QTRY_COMPARE(m_x->activeWindow(), m_main);
    QTest::qWait(200); // the manager restacks as it activates
    QVERIFY2(stackingIndex(opened) > stackingIndex(m_main),
             "the main window came above the window it opened");

    // The opened window comes to the front again when activated ...
    activate(opened);
    QTRY_COMPARE(m_x->activeWindow(), opened);
    QTRY_VERIFY(onTop(opened));

    // ... and when its menu entry is chosen again.
    if (!keys.isEmpty()) {
        openFromMenu();
        QTRY_COMPARE(m_x->activeWindow(), opened);
        QTRY_VERIFY(onTop(opened));
        QCOMPARE(m_x->window(m_run->processId(), title), opened); // the same window
    }
}

void TestWindowManager::mainIsAnOrdinaryWindow_data()
{
    QTest::addColumn<QString>("manager");
    QTest::newRow("xfwm4") << "xfwm4";
    QTest::newRow("openbox") << "openbox";
}

void TestWindowManager::mainIsAnOrdinaryWindow()
{
    QFETCH(QString, manager);
    start(manager);
    if (QTest::currentTestFailed() || !m_run)
        return;

    // A normal window that a taskbar lists, with no border drawn around it.
    QVERIFY(m_x->windows(QStringLiteral("_NET_CLIENT_LIST")).contains(m_main));
    // A manager takes the first type it knows; KDE's own comes first for a frameless window.
    const QString type = m_x->property(m_main, QStringLiteral("_NET_WM_WINDOW_TYPE"));
    QStringList types = type.split(QStringLiteral(", "));
    types.removeIf([](const QString& t) { return t.startsWith(QLatin1String("_KDE_")); });
    QVERIFY2(types.value(0) == QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL"), qPrintable(type));
    const QString state = m_x->property(m_main, QStringLiteral("_NET_WM_STATE"));
    QVERIFY2(!state.contains(QLatin1String("SKIP_TASKBAR")), qPrintable(state));
    QTRY_COMPARE(m_x->property(m_main, QStringLiteral("_NET_FRAME_EXTENTS")),
                 QStringLiteral("0, 0, 0, 0"));

    // Dragging the picture moves the window with the pointer.
    activate(m_main);
    const QPoint before = position(m_main);
    const QPoint grip = before + QPoint(200, 120); // on the picture, below the menu bar
    m_x->xdotool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y())});
    m_x->xdotool({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        QTest::qWait(50);
        m_x->xdotool({"mousemove", "--sync", QString::number(grip.x() + 10 * step),
                      QString::number(grip.y() + 5 * step)});
    }
    QTest::qWait(100);
    m_x->xdotool({"mouseup", "1"});
    QTRY_COMPARE(position(m_main), before + QPoint(60, 30));
}

QImage TestWindowManager::screen(const QString& name) const
{
    const QString file = m_dir.filePath(name + QStringLiteral(".png"));
    m_x->tool(QStringLiteral("import"), {"-window", "root", file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

void TestWindowManager::splitShowsTheWholeWindow_data()
{
    QTest::addColumn<QString>("manager");
    QTest::newRow("xfwm4") << "xfwm4";
    QTest::newRow("openbox") << "openbox";
}

void TestWindowManager::splitShowsTheWholeWindow()
{
    QFETCH(QString, manager);
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        QSKIP("ImageMagick's import is needed (build.sh test installs it)");
    // Thousands of parts on the disk: the split runs for seconds, and yields to nothing.
    const QString file = m_dir.filePath(QStringLiteral("big.bin"));
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const auto tidy = qScopeGuard([&] {
        cleanup();
        QDir(config).removeRecursively();
        for (const QString& name : QDir(m_dir.path()).entryList({"big.bin*", "*.png"}))
            QFile::remove(m_dir.filePath(name));
    });
    TestFiles::writeFile(file, TestFiles::randomBytes(16 << 20, 5));
    QVERIFY(QDir().mkpath(config));
    TestFiles::writeFile(config + QStringLiteral("/Bravik  2000.conf"),
                         "[Settings]\nSplitSize=1\nChecksums=False\n");
    start(manager, {file});
    if (QTest::currentTestFailed() || !m_run)
        return;
    const QString window = m_x->window(m_run->processId(), QStringLiteral("^File Split/Join$"));
    QVERIFY(!window.isEmpty());
    activate(window);
    QTRY_COMPARE(m_x->activeWindow(), window);
    QTest::qWait(300);
    const QImage before = screen(QStringLiteral("before"));
    m_x->xdotool({"key", "alt+f"});
    QTest::qWait(500);
    const QImage menu = screen(QStringLiteral("menu"));
    m_x->xdotool({"key", "s"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file + QStringLiteral(".2")), 20000);
    const QImage during = screen(QStringLiteral("during"));
    QVERIFY2(!QFileInfo::exists(file + QStringLiteral(".bat")), "the split ended too soon");
    QVERIFY(!before.isNull() && before.size() == menu.size() && menu.size() == during.size());

    // Where the menu was, the window shows again, not what the menu left there.
    qint64 menuPixels = 0, leftOver = 0;
    for (int y = 0; y < menu.height(); ++y) {
        for (int x = 0; x < menu.width(); ++x) {
            if (menu.pixel(x, y) == before.pixel(x, y))
                continue;
            ++menuPixels;
            if (during.pixel(x, y) == menu.pixel(x, y))
                ++leftOver;
        }
    }
    QVERIFY2(menuPixels > 2000, "the menu did not open");
    QVERIFY2(leftOver < menuPixels / 10,
             qPrintable(QStringLiteral("%1 of the menu's %2 pixels still show during the split")
                            .arg(leftOver)
                            .arg(menuPixels)));
}

void TestWindowManager::boxGivesTheKeysBack_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QStringList>("keys"); // typed into the split window to bring up a box
    for (const char* manager : {"xfwm4", "openbox"}) {
        const QString wm = QLatin1String(manager);
        // No checksum file: a refusal.
        QTest::addRow("%s: refusal", manager) << wm << QStringList{"alt+f", "v"};
        // Two parts and a checksum file: the verify list.
        QTest::addRow("%s: verify", manager) << wm << QStringList{"alt+f", "s", "alt+f", "v"};
    }
}

// A box that closes gives the keyboard back to the window that showed it, not to the main
// window: the next key goes on where the user was.
void TestWindowManager::boxGivesTheKeysBack()
{
    QFETCH(QString, manager);
    QFETCH(QStringList, keys);
    const QString file = m_dir.filePath(QStringLiteral("box.bin"));
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const auto tidy = qScopeGuard([&] {
        cleanup();
        QDir(config).removeRecursively();
        for (const QString& name : QDir(m_dir.path()).entryList({"box.bin*"}))
            QFile::remove(m_dir.filePath(name));
    });
    TestFiles::writeFile(file, TestFiles::randomBytes(3000, 7));
    QVERIFY(QDir().mkpath(config));
    TestFiles::writeFile(config + QStringLiteral("/Bravik  2000.conf"),
                         "[Settings]\nSplitSize=2\n");
    start(manager, {file});
    if (QTest::currentTestFailed() || !m_run)
        return;
    const QString window = m_x->window(m_run->processId(), QStringLiteral("^File Split/Join$"));
    QVERIFY(!window.isEmpty());
    activate(window);
    QTRY_COMPARE(m_x->activeWindow(), window);
    m_x->xdotool(QStringList{"key", "--delay", "200"} + keys);
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(box = m_x->activeWindow()).isEmpty() && box != window && box != m_main, 10000);
    m_x->xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(m_x->activeWindow() != box, 10000);
    QTest::qWait(300); // a manager may hand the focus on once more
    QCOMPARE(m_x->activeWindow(), window);
}

void TestWindowManager::fixedWindowsCannotBeMaximised_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("fixed");
    for (const char* manager : {"xfwm4", "openbox"}) {
        const QString wm = QLatin1String(manager);
        QTest::addRow("%s: about", manager)
            << wm << QStringList{"alt+a"} << "^About Bravik" << true;
        QTest::addRow("%s: encode", manager)
            << wm << QStringList{"alt+f", "e"} << "^Encode" << true;
        QTest::addRow("%s: split/join", manager)
            << wm << QStringList{"alt+f", "Down", "Return"} << "^File Split/Join$" << true;
        // The help window grows.
        QTest::addRow("%s: help", manager)
            << wm << QStringList{"alt+h"} << "^Quelvar Help$" << false;
    }
}

// What the manager offers for a window of fixed size: no maximise, neither in what it publishes
// nor when the user asks for it.
void TestWindowManager::fixedWindowsCannotBeMaximised()
{
    QFETCH(QString, manager);
    QFETCH(QStringList, keys);
    QFETCH(QString, title);
    QFETCH(bool, fixed);
    start(manager);
    if (QTest::currentTestFailed() || !m_run)
        return;
    activate(m_main);
    m_x->xdotool(QStringList{"key", "--delay", "150"} + keys);
    const QString opened = m_x->window(m_run->processId(), title);
    QVERIFY2(!opened.isEmpty(), qPrintable(title));
    QString allowed;
    QTRY_VERIFY(
        !(allowed = m_x->property(opened, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"))).isEmpty());
    QVERIFY2(allowed.contains(QLatin1String("_NET_WM_ACTION_CLOSE")), qPrintable(allowed));
    QVERIFY2(allowed.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")) != fixed,
             qPrintable(allowed));

    // Both managers maximise a window on a double-click on its title bar; the help window shows
    // that the click arrives.
    activate(opened);
    QTRY_COMPARE(m_x->activeWindow(), opened);
    int titleHeight = 0;
    QTRY_VERIFY((titleHeight = m_x->property(opened, QStringLiteral("_NET_FRAME_EXTENTS"))
                                   .split(QStringLiteral(", "))
                                   .value(2)
                                   .toInt()) > 0);
    const QRect before = area(opened);
    QVERIFY(before.width() > 0);
    const QPoint bar(before.center().x(), before.top() - titleHeight / 2);
    m_x->xdotool({"mousemove", "--sync", QString::number(bar.x()), QString::number(bar.y())});
    m_x->xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    if (!fixed) {
        QTRY_VERIFY2(area(opened).size() != before.size(), "the double-click did not maximise");
        return;
    }
    QTest::qWait(500); // the help window grows within some 10 ms
    QCOMPARE(area(opened).size(), before.size());
    const QString state = m_x->property(opened, QStringLiteral("_NET_WM_STATE"));
    QVERIFY2(!state.contains(QLatin1String("MAXIMIZED")), qPrintable(state));
}

QTEST_MAIN(TestWindowManager)
#include "test_windowmanager.moc"
