// Messages for command lines that do not parse.
#include "usage.h"

#include <algorithm>

#include "arguments.h"
#include "command_table.h"
#include "output.h"
#include "scenarios.h"

namespace harrowlens {

namespace {

// Turns a command line that does not parse into one message and the usage exit code. Unexpected
// and MissingCommand only build the text, from the command table and near-match suggestions.
// UsageFailure adds the pointer to the help and hands it to Finish in a report.
std::string WhatItTakes(const std::string& option) { return option == "--log" ? "a file name" : "a camera"; }

}  // namespace

std::string Unexpected(const std::string& argument, const std::string& previous, const std::vector<std::string>& optionNames,
                       const std::string& command) {
  // The near-match search leaves out a value: "--sim=x" is looked up as "--sim". Without '=', find
  // gives npos and substr keeps the whole word.
  std::string word = argument.substr(0, argument.find('='));
  if (argument.size() > 1 && argument[0] == '-') {
    std::string close = Closest(word, optionNames);
    return "unknown option '" + argument + "'" + (close.empty() ? "" : " (did you mean '" + close + "'?)");
  }
  // "--sim button": the flag takes its scenario only after "=".
  if (previous == "--sim" && IsScenario(argument))
    return "unexpected argument '" + argument + "': a scenario follows --sim after '=', as in --sim=" + argument;
  // With a command entered and nothing listed under it, the word cannot be a mistyped subcommand,
  // so the plain message at the end applies.
  std::vector<std::string> commands = CommandsUnder(command);
  if (command.empty() || !commands.empty()) {
    std::string close = Closest(argument, commands);
    std::string what = command.empty() ? "unknown command '" : "unknown command '" + command + " ";
    return what + argument + "'" + (close.empty() ? ": give " + Listed(commands) : " (did you mean '" + close + "'?)");
  }
  return "unexpected argument '" + argument + "'";
}

std::string MissingCommand(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> commands = CommandsUnder("");
  // Comparing i + 1 keeps args[i + 1] in range and, unlike size() - 1, does not wrap when args is
  // empty. "--log reg" ends in "give --log FILE reg".
  for (std::size_t i = 0; command.empty() && i + 1 < args.size(); ++i)
    if (TakesNextWord(args[i]) && std::find(commands.begin(), commands.end(), args[i + 1]) != commands.end())
      return args[i] + " took '" + args[i + 1] + "' as " + WhatItTakes(args[i]) + ", so no command followed: give " + args[i] +
             " " + (args[i] == "--log" ? "FILE" : "CAMERA") + " " + args[i + 1];
  return command.empty() ? "give a command: " + Listed(commands)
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
