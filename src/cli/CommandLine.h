#pragma once
// The command line: split, join, encode and decode from a shell. It runs on a QCoreApplication
// and opens no window, so it needs no display.
namespace Cli
{

// Exit statuses.
enum Status { Done = 0, Failed = 1, Usage = 2 };

// True when the first argument is a command or a long option (--help, --version, or a
// mistyped one); anything else is for the windows.
bool isCommand(int argc, char* argv[]);

// Runs the command and returns its exit status.
int run(int argc, char* argv[]);

} // namespace Cli
