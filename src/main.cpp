#include "app/frmMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The main window has no taskbar button; only "Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    frmMain main;
    main.show();
    main.openArguments(QApplication::arguments().mid(1));
    return app.exec();
}
