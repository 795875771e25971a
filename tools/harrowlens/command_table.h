// The tool's commands, declared once: the name as typed, the help, the arguments, how their
// words become values, the handler and the JSON fields of its result. The parser, the help,
// the suggestions for a misspelt command and the completion all read this table, so that a new
// command is one more row.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "output.h"

namespace harrowlens {

struct Argument {
  const char* name;                // "ADDR": a required word; "--interval": an option
  const char* help;
  const char* typeName = "";       // an option's value as help shows it ("MS")
  const char* fallback = nullptr;  // an option's words when it is not given
  bool many = false;               // a required word that takes the rest ("VALUE..."): Options::lists
  bool flag = false;               // an option without a value: its word is "1" when given
};

struct Field {
  const char* name;  // of the JSON object
  const char* meaning;
};

// What a handler works with: the checked command line, the report it prints into, and the
// camera it acts on (attached; for a command that chooses none, position 0 and no name).
struct Run {
  const Options& options;
  Report& report;
  const Camera& camera;
  std::string error;  // the handler's own reason to fail, when no request failed
};

struct Command {
  const char* name;     // as typed: "list", "reg read"; a group ("reg") has no handler
  const char* summary;  // one line
  std::vector<Argument> arguments = {};
  // Turns the argument words into the values of Options; throws UsageError.
  void (*check)(Options& options) = nullptr;
  int (*run)(Run& run) = nullptr;
  std::vector<Field> fields = {};  // besides "command", "camera" and, on failure, "error" and "exitCode"
  bool choosesCamera = true;  // false: runs on the enumeration alone (list)
  // What the command writes besides bridge registers, so that it is confirmed before it runs.
  const char* writes = nullptr;
};

const std::vector<Command>& Commands();
// The row of a command line's command path ("reg read"); null for none.
const Command* FindCommand(const std::string& name);

}  // namespace harrowlens
