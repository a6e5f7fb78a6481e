#pragma once
// The pictures the windows show, built into the program.
#include <QIcon>
#include <QPixmap>

namespace Resources
{

// The blue crystal shared by the main, encode, password and split/join windows.
QIcon applicationIcon();
// The main window's 320 x 240 illustration.
QPixmap mainPicture();
// The red question mark on a white disc worn by the help and About windows.
QIcon helpIcon();
// The About window's 150 x 143 picture on black.
QPixmap aboutPicture();

} // namespace Resources
