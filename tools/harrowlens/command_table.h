// The tool's commands, declared once: the name as typed, the help, the arguments, how their
// words become the command's own values, the handler and the JSON fields of its result. The
// parser, the help, the suggestions for a misspelt command and the completion all read this
// table, so that a new command is one more row; the manual page is held to it by a test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "output.h"

namespace harrowlens {

struct Argument {
  const char* name;                // "ADDR": a required word; "--interval": an option
  const char* help;
  const char* typeName = "";       // an option's value as help shows it ("MS")
  const char* fallback = nullptr;  // an option's words when it is not given
  bool many = false;               // a required word that takes the rest ("VALUE...")
  bool flag = false;               // an option without a value: its word is "1" when given
  bool file = false;               // a file name, which the completion offers
  std::vector<const char*> values = {};  // the words it takes, when they are a few names
};

struct Field {
  const char* name;  // of the JSON object
  const char* meaning;
};

// The options every command shares, as the command line gave them.
struct Globals {
  std::string command;   // the command path as typed: "list", "reg read"
  std::string scenario;  // --sim: a scenario name; empty: the native backend
  bool trace = false;
  bool json = false;
  bool yes = false;                    // --yes: a command that writes the camera asks no question
  std::optional<std::string> logPath;  // --log, as given
  std::string camera;                  // --camera: a position, a name or part of one, a node; empty: 0
};

// What a handler works with: the shared options, the report it prints into, and the camera it
// acts on (attached; for a command that chooses none, position 0 and no name).
struct Run {
  const Globals& globals;
  Report& report;
  const Camera& camera;
  std::string error;  // the handler's own reason to fail, when no request failed
};

// A command whose words were checked: its handler with the command's own values bound in, and,
// for a command that writes the camera, what it will write, for the question asked first.
struct Action {
  std::function<int(Run&)> run;
  std::string writes = {};  // "0x01 0x02 at 0x0010 and 0x0011"; empty for a command that only reads
};

struct Command {
  const char* name;     // as typed: "list", "reg read"; a group ("reg") has no handler
  const char* summary;  // one line
  std::vector<Argument> arguments = {};
  // Turns the argument words into the command's values and binds its handler; throws UsageError.
  Action (*prepare)(const Words& words) = nullptr;
  std::vector<Field> fields = {};  // besides "command", "camera" and, on failure, "error" and "exitCode"
  bool choosesCamera = true;  // false: runs on the enumeration alone (list)
  // What the command writes besides bridge registers, so that it is confirmed before it runs.
  const char* writes = nullptr;
};

const std::vector<Command>& Commands();
// The row of a command path ("reg read"); null for none.
const Command* FindCommand(const std::string& name);
// The commands that may follow path ("" for the top), as the table names them.
std::vector<std::string> CommandsUnder(const std::string& path);
// Whether word is a global option whose value is the next word (--camera, --log).
bool TakesNextWord(const std::string& word);

}  // namespace harrowlens
