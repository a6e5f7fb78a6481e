#include "WindowDriver.h"
#include "app/frmMain.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace WindowDriver;

namespace
{
// Stands for a window that would save something when asked to close.
class CloseProbe : public QWidget
{
public:
    CloseProbe()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("CloseProbe"));
    }
    static inline int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void appearance();
    void centredOnScreen();
    void menuEntries_data();
    void menuEntries();
    void menuOrder();
    void openedWindowsBelongToTheMain_data();
    void openedWindowsBelongToTheMain();
    void draggingThePictureMovesTheWindow_data();
    void draggingThePictureMovesTheWindow();
    void exitClosesNoOtherWindow_data();
    void exitClosesNoOtherWindow();

private:
    QTemporaryDir m_dir;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

void TestMainWindow::cleanup()
{
    // Windows the main window loaded and left behind; deleting one may take others with it.
    QList<QPointer<QWidget>> left;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            left << w;
    for (const QPointer<QWidget>& w : left)
        delete w.data();
}

void TestMainWindow::appearance()
{
    frmMain main;
    QCOMPARE(main.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Bravik  2000 v1.26"));
    QVERIFY(main.windowFlags() & Qt::FramelessWindowHint);
    // An ordinary window with a taskbar button; a tool window would float above the others.
    QCOMPARE(main.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(!(main.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(main.windowIcon().pixmap(32).toImage(),
             Resources::applicationIcon().pixmap(32).toImage());

    // 6525 x 3600 twips of client area below the menu bar, and no more.
    QWidget* client = main.centralWidget();
    QVERIFY(client);
    QCOMPARE(client->size(), QSize(435, 240));
    QCOMPARE(main.size(), QSize(435, 240 + main.menuBar()->sizeHint().height()));
    QCOMPARE(main.minimumSize(), main.maximumSize());

    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QImage shot = main.grab().toImage();
    const int below = main.menuBar()->height();
    QCOMPARE(shot.pixelColor(10, below + 100), QColor(Qt::white));  // left strip
    QCOMPARE(shot.pixelColor(200, below + 237), QColor(Qt::white)); // bottom strip

    auto* picture = main.findChild<QLabel*>(QStringLiteral("Picture1"));
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(64, 0, 425, 233)); // runs past the right edge
    QCOMPARE(picture->pixmap().size(), QSize(320, 240));
    QCOMPARE(picture->frameShape(), QFrame::NoFrame);
    // The picture sits in the box's top-left corner.
    const QImage drawn = picture->pixmap().toImage();
    const QImage onScreen = shot.copy(64, below, 32, 32).convertToFormat(drawn.format());
    QCOMPARE(onScreen, drawn.copy(0, 0, 32, 32));

    // The box shows only the picture's top rows; what it cuts off is blank paper, so no line
    // of the drawing or its lettering is lost, and the rows just above the cut are blank too.
    const QImage picturePixels = drawn.convertToFormat(QImage::Format_Grayscale8);
    const int cut = picture->height();
    for (int y = cut - 3; y < picturePixels.height(); ++y) {
        const uchar* row = picturePixels.constScanLine(y);
        for (int x = 0; x < picturePixels.width(); ++x)
            QVERIFY2(row[x] > 220, qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
    }
}

void TestMainWindow::centredOnScreen()
{
    frmMain main;
    const QRect screen = main.screen()->geometry();
    const int left = Geometry::twipsToPixels(
        Geometry::centredOffset(double(screen.width() - main.width()) * Geometry::TwipsPerPixel));
    const int top = Geometry::twipsToPixels(
        Geometry::centredOffset(double(screen.height() - main.height()) * Geometry::TwipsPerPixel));
    QCOMPARE(main.pos(), screen.topLeft() + QPoint(left, top));
}

void TestMainWindow::menuEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("parent"); // empty for the menu bar itself
    QTest::addColumn<bool>("dropDown");
    QTest::addColumn<int>("accessKey"); // 0 for none
    QTest::newRow("File") << "mnuFile"
                          << "&File"
                          << "" << true << int(Qt::Key_F);
    QTest::newRow("separator") << "mnuFileBar"
                               << ""
                               << "mnuFile" << false << 0;
    QTest::newRow("Exit") << "mnuFileExit"
                          << "E&xit"
                          << "mnuFile" << false << int(Qt::Key_X);
    QTest::newRow("Help") << "mnuHelp"
                          << "&Help"
                          << "" << false << int(Qt::Key_H);
    QTest::newRow("About") << "mnuAbout"
                           << "&About"
                           << "" << false << int(Qt::Key_A);
}

void TestMainWindow::menuEntries()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, parent);
    QFETCH(bool, dropDown);
    QFETCH(int, accessKey);
    frmMain main;
    QAction* entry = action(&main, qPrintable(name));
    QVERIFY(entry);
    QCOMPARE(entry->text(), caption);
    QCOMPARE(entry->isSeparator(), caption.isEmpty());
    QVERIFY(entry->isEnabled());
    QCOMPARE(entry->menu() != nullptr, dropDown);
    QCOMPARE(QKeySequence::mnemonic(entry->text()),
             accessKey ? QKeySequence(Qt::ALT | Qt::Key(accessKey)) : QKeySequence());
    if (parent.isEmpty()) {
        QVERIFY(main.menuBar()->actions().contains(entry));
    } else {
        QAction* owner = action(&main, qPrintable(parent));
        QVERIFY(owner && owner->menu());
        QVERIFY(owner->menu()->actions().contains(entry));
    }
}

void TestMainWindow::menuOrder()
{
    frmMain main;
    const QList<QAction*> bar = main.menuBar()->actions();
    QCOMPARE(bar.first(), action(&main, "mnuFile"));
    QVERIFY(bar.indexOf(action(&main, "mnuHelp")) > 0);
    QCOMPARE(bar.indexOf(action(&main, "mnuAbout")), bar.indexOf(action(&main, "mnuHelp")) + 1);
    const QList<QAction*> file = action(&main, "mnuFile")->menu()->actions();
    QCOMPARE(file.last(), action(&main, "mnuFileExit"));
    QCOMPARE(file.at(file.size() - 2), action(&main, "mnuFileBar"));
}

void TestMainWindow::openedWindowsBelongToTheMain_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::newRow("encode") << "mnuenc"
                            << "Form3a";
    QTest::newRow("split/join") << "mnuFileSplit"
                                << "frmsplit";
    QTest::newRow("help") << "mnuHelp"
                          << "frmBrowser";
    QTest::newRow("about") << "mnuAbout"
                           << "Form1";
}

void TestMainWindow::openedWindowsBelongToTheMain()
{
    // Window managers keep a window above the one it is transient for; that is how the main
    // window stays below what it opens. Also for a window made afresh after it was closed.
    QFETCH(QString, entry);
    QFETCH(QString, window);
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    for (int round = 0; round < 2; ++round) {
        trigger(&main, qPrintable(entry));
        QPointer<QWidget> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == window && w->isVisible())
                opened = w;
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        QVERIFY(opened->isWindow());
        QCOMPARE(opened->parentWidget(), &main);
        QCOMPARE(opened->windowHandle()->transientParent(), main.windowHandle());
        QCOMPARE(opened->windowModality(), Qt::NonModal);
        QVERIFY(opened->windowFlags() & Qt::WindowCloseButtonHint);
        QTRY_COMPARE(QApplication::activeWindow(), opened.data());
        opened->close();
        QTRY_VERIFY(opened.isNull());
    }
}

void TestMainWindow::draggingThePictureMovesTheWindow_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::newRow("right and down") << QPoint(60, 30);
    QTest::newRow("left and up") << QPoint(-25, -40);
}

void TestMainWindow::draggingThePictureMovesTheWindow()
{
    // Here the window system cannot move windows itself, so the window follows the pointer.
    QFETCH(QPoint, by);
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* picture = child<QLabel>(&main, "Picture1");
    QVERIFY(picture);
    const QPoint before = main.pos();
    // The pointer moves over the screen; the picture moves under it.
    const QPoint grip = picture->mapToGlobal(QPoint(100, 80));
    const auto at = [picture](const QPoint& global) { return picture->mapFromGlobal(global); };
    QTest::mousePress(picture, Qt::LeftButton, {}, at(grip));
    QTest::mouseMove(picture, at(grip + by / 2));
    QCOMPARE(main.pos(), before + by / 2);
    QTest::mouseMove(picture, at(grip + by));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, at(grip + by));
    QCOMPARE(main.pos(), before + by);
    // Without the button held, the pointer moves alone.
    QTest::mouseMove(picture, at(grip));
    QCOMPARE(main.pos(), before + by);
    // Another button does not take the window.
    QTest::mousePress(picture, Qt::RightButton, {}, at(grip));
    QTest::mouseMove(picture, at(grip - by));
    QTest::mouseRelease(picture, Qt::RightButton, {}, at(grip - by));
    QCOMPARE(main.pos(), before + by);
}

void TestMainWindow::exitClosesNoOtherWindow_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("E&xit") << false;
    QTest::newRow("window system's close") << true;
}

void TestMainWindow::exitClosesNoOtherWindow()
{
    QFETCH(bool, closeBox);
    frmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QPointer<CloseProbe> probe = new CloseProbe;
    probe->show();
    CloseProbe::closeEvents = 0;
    QList<QPointer<QWidget>> loaded;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &main && !qobject_cast<QMenu*>(w))
            loaded << w;

    QTimer::singleShot(0, &main, [&] {
        if (closeBox)
            main.close();
        else
            action(&main, "mnuFileExit")->trigger();
    });
    // The run ends: the application's loop returns with code 0.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!main.isVisible());
    QCOMPARE(CloseProbe::closeEvents, 0);
    QVERIFY(probe);
    for (const QPointer<QWidget>& w : loaded)
        QVERIFY(w); // nothing was asked to close, so nothing was deleted
    delete probe.data();
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
