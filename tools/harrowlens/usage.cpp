// Messages for command lines that do not parse.
#include "usage.h"

#include "arguments.h"
#include "command_table.h"
#include "output.h"

namespace harrowlens {

std::string Unexpected(const std::string& argument, const std::vector<std::string>& optionNames, const std::string& command) {
  std::string word = argument.substr(0, argument.find('='));
  if (argument.size() > 1 && argument[0] == '-') {
    std::string close = Closest(word, optionNames);
    return "unknown option '" + argument + "'" + (close.empty() ? "" : ": did you mean '" + close + "'?");
  }
  std::vector<std::string> commands = CommandsUnder(command);
  if (command.empty() || !commands.empty()) {
    std::string close = Closest(argument, commands);
    std::string what = command.empty() ? "unknown command '" : "unknown command '" + command + " ";
    return what + argument + "': " + (close.empty() ? "give " + Listed(commands) : "did you mean '" + close + "'?");
  }
  return "unexpected argument '" + argument + "'";
}

std::string MissingCommand(const std::string& command) {
  return command.empty() ? "give a command: " + Listed(CommandsUnder(""))
                         : "give '" + command + "' one of: " + Listed(CommandsUnder(command));
}

int UsageFailure(const std::string& command, const std::string& message, bool json, const std::string& helpOf) {
  Report report;
  report.json = json;
  if (!command.empty()) report.document["command"] = command;
  std::string help = helpOf.empty() ? "harrowlens --help" : "harrowlens " + helpOf + " --help";
  return Finish(report, kUsage, message + "; see '" + help + "'");
}

}  // namespace harrowlens
