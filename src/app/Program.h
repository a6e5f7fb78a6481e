#pragma once
// The program with its windows: the main window, and FILE opened in its window when given.
namespace App
{

// Runs the windows until "Exit"; the exit status. Where no display can be reached it says so
// in one line on standard error and returns 1, rather than letting Qt abort.
int runWindows(int argc, char* argv[]);

} // namespace App
