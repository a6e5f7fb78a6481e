#pragma once
// The console twin's way to the windows (bravik2000.com on Windows): cmd waits for a console
// program until it ends, so the windows are left to the window program beside it, and the
// prompt comes back at once, as it does for any program with windows.
namespace Cli
{

// Starts bravik2000.exe from the folder of the running program with the same arguments and
// the same working folder, and does not wait for it: 0 once it is started, 1 (with a line on
// standard error) when it cannot be.
int startWindowProgram(int argc, char* argv[]);

} // namespace Cli
