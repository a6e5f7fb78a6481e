#include "cli/Interrupt.h"

#include <windows.h>

#include <atomic>

namespace Interrupt
{

namespace
{
// The console's events, with the numbers of the signals they stand for.
std::atomic<int> signalled{0};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signalled = 2; // SIGINT
        return TRUE;
    case CTRL_CLOSE_EVENT:
        signalled = 1; // SIGHUP
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void install()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int caught()
{
    return signalled;
}

int exitStatus()
{
    return 128 + signalled.load();
}

} // namespace Interrupt
