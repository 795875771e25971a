// What the tool says about a command line that does not parse: one line that names what is
// wrong and what to give instead, then exit 2.
#pragma once

#include <string>
#include <vector>

namespace harrowlens {

// An argument that no command or option took. previous: the word before it; optionNames: the
// options that may stand where it stood; command: the command path entered so far.
std::string Unexpected(const std::string& argument, const std::string& previous, const std::vector<std::string>& optionNames,
                       const std::string& command);

// The message when the command path ends before a command ("reg" alone, or nothing): also when
// --camera or --log took the command's word as its value.
std::string MissingCommand(const std::string& command, const std::vector<std::string>& args);

// Prints the error (as JSON with --json) and returns the usage exit code. helpOf: the command
// whose help the message points to; empty for the tool's own.
int UsageFailure(const std::string& command, const std::string& message, bool json, const std::string& helpOf);

}  // namespace harrowlens
