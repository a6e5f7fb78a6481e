#include "app/Program.h"
#include "cli/CommandLine.h"

int main(int argc, char* argv[])
{
    // A command runs without a window, and so without a display.
    if (Cli::isCommand(argc, argv))
        return Cli::run(argc, argv);
    return App::runWindows(argc, argv);
}
