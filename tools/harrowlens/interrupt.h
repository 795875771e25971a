// Ctrl+C and termination: caught so that a command ends at once, prints what it has and exits
// 130 (SIGINT, Ctrl+C, Ctrl+Break) or 143 (SIGTERM). A second one ends the process as the system
// would.
#pragma once

#include <cstdint>
#include <string>

namespace harrowlens {

void CatchInterrupts();
// Waits up to milliseconds; returns early, true, once interrupted.
bool WaitUnlessInterrupted(std::uint32_t milliseconds);
bool Interrupted();
// A line typed on standard input (without its line end; empty at the end of input); false, at
// once, when interrupted before it was whole.
bool ReadLineUnlessInterrupted(std::string& line);
// 130 or 143; 0 while not interrupted.
int InterruptExitCode();

}  // namespace harrowlens
