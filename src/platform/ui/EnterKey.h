#pragma once
// Enter on a focused push button presses it, in every window, as on the platform the windows
// come from. Qt leaves that to dialogs and to auto-default buttons; elsewhere only Space works.
class QWidget;

namespace EnterKey
{

// Makes Enter (Return or the keypad's Enter) press whichever enabled push button of window
// has the focus. A button that answers Enter itself (a dialog's auto-default one) keeps doing
// so; every other key, and Enter on anything but a button, goes on as before.
void pressesFocusedButton(QWidget* window);

} // namespace EnterKey
