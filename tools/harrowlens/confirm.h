// The question before a command that writes the camera beyond its bridge registers: a wrong
// serial-memory write can leave a camera unable to boot.
#pragma once

#include <cstdio>

#include "command_table.h"

namespace harrowlens {

// Whether stream is a terminal (on Windows: a console) that a person reads or types at.
bool IsTerminal(std::FILE* stream);

// Asks on the terminal before a command whose row names what it writes, or, when standard input
// is not one, goes on only with --yes. -1 to go on, else the exit code.
int Confirm(const Globals& globals, const Command& command);

}  // namespace harrowlens
