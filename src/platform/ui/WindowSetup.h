#pragma once
// How the program's windows are set up, brought forward and placed: one way for all of them.
#include <QIcon>
#include <QLatin1String>
#include <QWidget>

namespace WindowSetup
{

// A window of fixed size with a caption, a system menu and a close box, but no minimise or
// maximise box. kind is Qt::Window or Qt::Dialog.
Qt::WindowFlags fixedFlags(Qt::WindowType kind = Qt::Window);

// The first steps of every window but the main one: the object name that tests and the menu
// find it by, deletion when closed (a closed window is created afresh the next time it is
// asked for), caption and icon.
void prepare(QWidget& window, const char* objectName, QLatin1String caption, const QIcon& icon);

// Shows a modeless window in front of the others, with the focus.
void bringToFront(QWidget& window);

// Placement. Both rules centre on the window's screen by Geometry::centredPosition; they differ
// in when they look. The main and encode windows centre themselves as they load, from their
// own size (centreNow). The others take the toolkit's centre-of-screen start position, which
// is found once, when the window is first shown and its frame is known (centreWhenShown).
void centreNow(QWidget& window);
void centreWhenShown(QWidget& window);

// Makes window one that owner opened: a dialog of owner's (still modeless, still a window of
// its own), which window managers keep above owner and show and hide with it. Before it is shown.
void ownedBy(QWidget& window, QWidget& owner);

// Pressing the left button on handle and dragging moves handle's window, as its title bar
// would: the window system moves it where it can, otherwise the window follows the pointer.
void movesWindowByDragging(QWidget& handle);

// Escape closes the window, as its close box does.
void closesOnEscape(QWidget& window);

// From now on every modal box or dialog that closes gives the focus back to the window that
// was active when it opened; some window managers (xfwm4) hand it to the main window instead.
void returnFocusAfterModals();

} // namespace WindowSetup
