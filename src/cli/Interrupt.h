#pragma once
// Ctrl-C, SIGTERM and SIGHUP during a command: caught, so that a split or a join can end as a
// failure does, removing what is not whole, instead of leaving a half-written part.
namespace Interrupt
{

// From now on those signals only set the mark below.
void install();
// The signal caught, 0 while none was.
int caught();
// The exit status for a run ended by that signal: 128 + its number, as shells report it.
int exitStatus();

} // namespace Interrupt
