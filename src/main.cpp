#include "app/frmMain.h"
#include "cli/CommandLine.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // A command runs without a window, and so without a display.
    if (Cli::isCommand(argc, argv))
        return Cli::run(argc, argv);
    QApplication app(argc, argv);
    // The main window has no taskbar button; only "Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    frmMain main;
    main.show();
    main.openArguments(QApplication::arguments().mid(1));
    return app.exec();
}
