// harrowlens: the command line. Builds the parser from the command table, parses and checks
// every argument, then hands one command to RunCommand. A command line that does not parse ends
// with one line on standard error and exit 2.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_table.h"
#include "commands.h"
#include "interrupt.h"
#include "output.h"
#include "scenarios.h"

namespace {

using namespace harrowlens;

const char kExitCodes[] =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the camera refused, a request failed, or the output could not be written\n"
    "  2  the command line or --log cannot be used\n"
    "  3  no camera, or none or several match --camera\n"
    "  130, 143  stopped by Ctrl+C (SIGINT) or SIGTERM\n";

const char kExamples[] =
    "Examples:\n"
    "  harrowlens --sim list                          the simulated cameras, and the device passed over\n"
    "  harrowlens --camera \"Bridge Camera B\" reg read 0xB04D   one register of the camera of that name\n";

// Help as the tool writes it: --sim shows that its scenario follows "=", a required word shows
// only its name.
class Formatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    if (!positional && opt->get_name() == "--sim") return "--sim[=SCENARIO]";
    return CLI::Formatter::make_option_name(opt, positional);
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_positional() || opt->get_name() == "--sim") return {};
    return CLI::Formatter::make_option_opts(opt);
  }
};

// The deepest command that the parser entered, as the user types it ("reg read").
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app;;) {
    auto chosen = at->get_subcommands();
    if (chosen.empty()) return path;
    at = chosen.front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
}

// The commands that may follow path ("" for the top), as the table names them.
std::vector<std::string> CommandsUnder(const std::string& path) {
  std::vector<std::string> words;
  for (const Command& c : Commands()) {
    std::string name = c.name;
    std::size_t space = name.rfind(' ');
    std::string parent = space == std::string::npos ? "" : name.substr(0, space);
    if (parent == path) words.push_back(space == std::string::npos ? name : name.substr(space + 1));
  }
  return words;
}

std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* at = app; at != nullptr; at = at->get_parent())
    for (const CLI::Option* opt : at->get_options())
      if (!opt->get_positional()) names.push_back(opt->get_name());
  return names;
}

// An argument that no command or option took, as the user should read it.
std::string Unexpected(const std::string& argument, const CLI::App* at, const std::string& command) {
  std::string word = argument.substr(0, argument.find('='));
  if (argument.size() > 1 && argument[0] == '-') {
    std::string close = Closest(word, OptionNames(at));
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

// helpOf: the command whose help the message points to; empty for the tool's own.
int UsageFailure(const std::string& command, const std::string& message, bool json, const std::string& helpOf) {
  Report report;
  report.json = json;
  if (!command.empty()) report.document["command"] = command;
  std::string help = helpOf.empty() ? "harrowlens --help" : "harrowlens " + helpOf + " --help";
  return Finish(report, kUsage, message + "; see '" + help + "'");
}

// The command line as the parser should see it: "help [COMMAND]" as "[COMMAND] --help" (the word
// is taken where a command may stand, after the global options), "--" before the command
// dropped, and "--log=" as an empty value.
std::vector<std::string> WithHelpWord(std::vector<std::string> args) {
  // "--log=" names no file, which is said as such, rather than taking the next word.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--log=") {
      args[i] = "--log";
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
    }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--" before the command ends the global options; the command follows.
    if (a == "--") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < args.size() && args[i] == "help") {
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        args.push_back("--help");
      }
      break;
    }
    if (a == "--camera" || a == "--log") {
      ++i;
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    if (a != "help") break;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    // The help of a command that does not exist is the error that names it.
    std::vector<std::string> known = CommandsUnder("");
    if (i == args.size() || std::find(known.begin(), known.end(), args[i]) != known.end()) args.push_back("--help");
    break;
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Asks a camera that carries the bridge chip for its snapshot button, GPIO and autofocus,\n"
               "through the Harrowlensio library.",
               "harrowlens"};
  app.formatter(std::make_shared<Formatter>());
  app.set_version_flag("--version", std::string("harrowlens ") + HARROWLENS_VERSION);
  app.require_subcommand(1);
  app.fallthrough();

  Options o;
  std::string scenario;
  std::string log;
  // A flag whose value comes only after "=", so that "--sim list" is the default scenario's list.
  CLI::Option* sim = app.add_flag("--sim{default}", scenario,
                                  std::string("run on simulated cameras instead of the platform; --sim=SCENARIO picks ") +
                                      kScenarioNames);
  app.add_option("--camera", o.camera,
                 "the camera to act on: its position in the list (default 0), its name or a unique part of it"
#if defined(__linux__)
                 ", or its node (/dev/video2)"
#endif
                 )
      ->type_name("CAMERA");
  app.add_flag("--trace", o.trace, "print every platform call and request on standard error");
  CLI::Option* logOption = app.add_option("--log", log, "append the library's own log to FILE")->type_name("FILE");
  app.add_flag("--json", o.json, "print JSON on standard output (watch: one line per event)");
  app.add_flag("--yes", o.yes, "do not ask before a command that writes the camera (needed when standard input is not a terminal)");
  app.footer(std::string(kExitCodes) + "\n" + kExamples + "\nSee 'harrowlens help COMMAND' for one command.");

  // Every command's help shows the options that it shares with the others.
  std::string globals = "Global options:\n";
  for (const CLI::Option* opt : app.get_options())
    if (opt->get_name() != "--help" && opt->get_name() != "--version") {
      std::string name = Formatter().make_option_name(opt, false) + Formatter().make_option_opts(opt);
      globals += "  " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + opt->get_description() + "\n";
    }

  std::map<std::string, CLI::App*> apps{{"", &app}};
  // Each command's words apart: commands share argument names (--count) but not their defaults.
  std::map<std::string, std::map<std::string, std::string>> wordsOf;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> listsOf;
  for (const Command& c : Commands()) {
    std::string name = c.name;
    std::size_t space = name.rfind(' ');
    CLI::App* parent = apps[space == std::string::npos ? "" : name.substr(0, space)];
    CLI::App* sub = parent->add_subcommand(space == std::string::npos ? name : name.substr(space + 1), c.summary);
    std::string fields;
    for (const Field& f : c.fields)
      fields += "  " + std::string(f.name) + std::string(std::strlen(f.name) < 22 ? 22 - std::strlen(f.name) : 1, ' ') + f.meaning + "\n";
    if (!fields.empty())
      fields = std::string("\nWith --json, besides \"command\"") + (c.choosesCamera ? " and \"camera\"" : "") +
               " (and \"error\", \"exitCode\" on failure):\n" + fields;
    sub->footer(globals + fields);
    apps[name] = sub;
    if (parent != &app) parent->require_subcommand(1);
    for (const Argument& a : c.arguments) {
      std::string& words = wordsOf[c.name][a.name];
      if (a.fallback != nullptr) words = a.fallback;
      CLI::Option* opt = a.many   ? sub->add_option(a.name, listsOf[c.name][a.name], a.help)
                         : a.flag ? sub->add_flag(a.name, words, a.help)
                                  : sub->add_option(a.name, words, a.help);
      if (a.name[0] != '-') opt->required();
      else if (!a.flag) opt->type_name(a.typeName);
    }
  }

  std::vector<std::string> args = WithHelpWord(std::vector<std::string>(argv + 1, argv + argc));
  bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string command = CommandPath(app);
    const CLI::App* at = apps.count(command) ? apps[command] : &app;
    std::string message = e.what();
    // The first argument, in command-line order, that nothing took.
    std::vector<std::string> extras = app.remaining(true);
    for (auto i = args.rbegin(); i != args.rend(); ++i)
      if (std::find(extras.begin(), extras.end(), *i) != extras.end()) message = Unexpected(*i, at, command);
    if (extras.empty() && !CommandsUnder(command).empty())
      message = command.empty() ? "give a command: " + Listed(CommandsUnder(""))
                                : "give '" + command + "' one of: " + Listed(CommandsUnder(command));
    return UsageFailure(command, message, json, command);
  }

  o.command = CommandPath(app);
  o.words = wordsOf[o.command];
  o.lists = listsOf[o.command];
  try {
    if (sim->count() > 0) {
      if (!IsScenario(scenario))
        throw UsageError{"--sim: unknown scenario '" + scenario + "': choose " + kScenarioNames, {}};
      o.scenario = scenario;
    }
    if (logOption->count() > 0) {
      if (log.empty()) throw UsageError{"--log: give a file name; '' names no file", {}};
      o.logPath = log;
    }
    const Command* command = FindCommand(o.command);
    if (command->check != nullptr) {
      try {
        command->check(o);
      } catch (UsageError& e) {
        e.helpOf = o.command;
        throw;
      }
    }
  } catch (const UsageError& e) {
    return UsageFailure(o.command, e.message, json, e.helpOf);
  }

#if !defined(_WIN32)
  // A closed pipe shows as EPIPE on the write, so that the command ends as it should.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CatchInterrupts();
  int code = RunCommand(o);
  if (int error = OutputError(); error != 0) {
#if !defined(_WIN32)
    if (error == EPIPE) {
      // The reader is gone, as with "| head": end as the system ends a writer to a closed pipe.
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
    }
#endif
    std::fprintf(stderr, "harrowlens: cannot write to standard output: %s\n", std::strerror(error));
    return code == kDone ? kRefused : code;
  }
  return code;
}
