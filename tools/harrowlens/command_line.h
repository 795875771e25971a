// The command line, parsed by a parser built from the command table: the shared options, the
// command's row, and its words checked into the command's own values.
#pragma once

#include <string>
#include <vector>

#include "command_table.h"

namespace harrowlens {

struct CommandLine {
  Globals globals;
  const Command* command = nullptr;
  Action action;
};

// -1 with line filled; otherwise the exit code, once the help, the version or the usage error
// was printed.
int ParseCommandLine(const std::vector<std::string>& args, CommandLine& line);

}  // namespace harrowlens
