#include "app/Program.h"
#include "cli/CommandLine.h"
#include "cli/WindowProgram.h"
#include "platform/Instance.h"

int main(int argc, char* argv[])
{
    // While any run holds it, the installer and the uninstaller leave the files alone.
    const Instance::Running running;
    // A command runs without a window, and so without a display.
    if (Cli::isCommand(argc, argv))
        return Cli::run(argc, argv);
#ifdef BRAVIK_CONSOLE_TWIN
    return Cli::startWindowProgram(argc, argv);
#endif
    return App::runWindows(argc, argv);
}
