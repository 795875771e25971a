// The question before a command that writes the camera beyond its bridge registers: a wrong
// serial-memory write can leave a camera unable to boot.
#pragma once

#include <cstdio>
#include <string>

#include "command_table.h"

namespace harrowlens {

// Whether stream is a terminal (on Windows: a console) that a person reads or types at.
bool IsTerminal(std::FILE* stream);

// Before anything reaches a camera: a command that writes beyond the bridge registers goes on
// off a terminal only with --yes (a script must say so itself). Empty to go on, else the reason
// to refuse.
std::string WithoutQuestion(const Globals& globals, const Command& command);

// Once the camera is chosen, on a terminal: names the camera and what will be written, and
// waits for the answer. kDone to go on, kRefused when declined (error says so), or the exit
// code of the Ctrl+C or signal that ended the wait.
int Ask(const Globals& globals, const Command& command, const Action& action, const Camera& camera, std::string& error);

}  // namespace harrowlens
