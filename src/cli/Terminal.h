#pragma once
// The terminal calls of the command line, the only ones that differ between the systems:
// Terminal_unix.cpp and Terminal_win.cpp fill them (a console on Windows).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Terminal
{

// The arguments after the program's name, as typed. POSIX hands them over as bytes in the
// system's encoding: 0 when every one is text in it, or else the number (from 1) of the first
// that is not. Windows hands them over as UTF-16 text, whole.
int arguments(int argc, char* argv[], QStringList* args);

// True when standard input, or standard error, is a terminal a person uses; false for a file,
// a pipe or a device.
bool inputIsTerminal();
bool errorIsTerminal();

// The width in characters of the terminal standard error shows on, 0 when it is unknown.
int errorColumns();

// Writes text to standard error, in the characters the terminal shows.
void putError(const QString& text);

// Shows prompt on standard error and reads one line typed on standard input without echo, as
// UTF-8; false at the end of the input before any line end. The terminal's echo comes back
// however the program ends, by Ctrl+C too.
bool readHidden(const char* prompt, QByteArray* line);

} // namespace Terminal
