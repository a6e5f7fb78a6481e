#include "app/Program.h"

#include "app/frmMain.h"
#include "platform/ui/WindowSetup.h"

#include <QApplication>

#include <cstdio>

namespace App
{

namespace
{
// On X11 and Wayland systems a display is named in the environment; without one, and without
// a platform chosen by hand, Qt cannot open a window and ends the program with an abort.
bool displayReachable()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}
} // namespace

int runWindows(int argc, char* argv[])
{
    if (!displayReachable()) {
        std::fputs("bravik2000: no display to open the windows on (DISPLAY is not set); "
                   "the commands work without one: bravik2000 --help\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // The main window has no taskbar button; only "Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    WindowSetup::returnFocusAfterModals();
    frmMain main;
    main.show();
    main.openArguments(QApplication::arguments().mid(1));
    return app.exec();
}

} // namespace App
