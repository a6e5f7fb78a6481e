#include "cli/Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace Interrupt
{

namespace
{
volatile std::sig_atomic_t signalled = 0;

extern "C" void onSignal(int number)
{
    signalled = number;
}
} // namespace

void install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the terminal returns, and the run sees the mark between parts.
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

int caught()
{
    return signalled;
}

int exitStatus()
{
    return 128 + int(signalled);
}

} // namespace Interrupt
