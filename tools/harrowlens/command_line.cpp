// The parser (CLI11) built from the command table, the help it writes, and the checks that turn
// the words into values.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

#include "scenarios.h"
#include "usage.h"

namespace harrowlens {
namespace {

const char kExitCodes[] =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the camera refused, a request failed, a write was declined, or the output or log could not be written\n"
    "  2  the command line or --log cannot be used\n"
    "  3  no camera, or none or several match --camera\n"
    "  130, 143  stopped by Ctrl+C (SIGINT) or SIGTERM\n";

const char kExamples[] =
    "Examples:\n"
    "  harrowlens --sim list                          the simulated cameras, and the device passed over\n"
    "  harrowlens --sim --camera \"Bridge Camera B\" reg read 0xB04D   one register of the camera of that name\n";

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

// "  name                  meaning", as CLI11 aligns its own lists.
std::string Row(const std::string& name, const std::string& meaning) {
  return "  " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + meaning + "\n";
}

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

std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* at = app; at != nullptr; at = at->get_parent())
    for (const CLI::Option* opt : at->get_options())
      if (!opt->get_positional()) names.push_back(opt->get_name());
  return names;
}

// The command line as the parser should see it: "help [COMMAND]" as "[COMMAND] --help" (the word
// is taken where a command may stand, after the global options), "--" before the command
// dropped, and "--log=" as an empty value rather than a flag that takes the next word.
std::vector<std::string> WithHelpWord(std::vector<std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "--log=") {
      args[i] = "--log";
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
    }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < args.size() && args[i] == "help") {
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        args.push_back("--help");
      }
      break;
    }
    if (TakesNextWord(a)) {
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

int ParseCommandLine(const std::vector<std::string>& given, CommandLine& line) {
  CLI::App app{"Asks a camera that carries the bridge chip for its snapshot button, GPIO and autofocus,\n"
               "through the Harrowlensio library.",
               "harrowlens"};
  app.formatter(std::make_shared<Formatter>());
  app.set_version_flag("--version", std::string("harrowlens ") + HARROWLENS_VERSION);
  app.require_subcommand(1);
  app.fallthrough();

  Globals& g = line.globals;
  std::string scenario;
  std::string log;
  // A flag whose value comes only after "=", so that "--sim list" is the default scenario's list.
  CLI::Option* sim = app.add_flag("--sim{default}", scenario,
                                  std::string("run on simulated cameras instead of the platform; --sim=SCENARIO picks ") +
                                      ScenarioList());
  app.add_option("--camera", g.camera,
                 "the camera to act on: its position in the list (default 0), its name or a unique part of it"
#if defined(__linux__)
                 ", or its node (/dev/video2)"
#endif
                 )
      ->type_name("CAMERA");
  app.add_flag("--trace", g.trace, "print every platform call and request on standard error");
  CLI::Option* logOption = app.add_option("--log", log, "append the library's own log to FILE")->type_name("FILE");
  app.add_flag("--json", g.json, "print JSON on standard output (watch: one line per event)");
  app.add_flag("--yes", g.yes, "do not ask before a command that writes the camera (needed when standard input is not a terminal)");
  app.footer(std::string(kExitCodes) + "\n" + kExamples + "\nSee 'harrowlens help COMMAND' for one command.");

  // Every command's help shows the options that it shares with the others.
  std::string globals = "Global options:\n";
  for (const CLI::Option* opt : app.get_options())
    if (opt->get_name() != "--help" && opt->get_name() != "--version")
      globals += Row(Formatter().make_option_name(opt, false) + Formatter().make_option_opts(opt), opt->get_description());

  std::map<std::string, CLI::App*> apps{{"", &app}};
  // Each command's words apart: commands share argument names (--count) but not their defaults.
  std::map<std::string, Words> wordsOf;
  for (const Command& c : Commands()) {
    std::string name = c.name;
    std::size_t space = name.rfind(' ');
    CLI::App* parent = apps[space == std::string::npos ? "" : name.substr(0, space)];
    CLI::App* sub = parent->add_subcommand(space == std::string::npos ? name : name.substr(space + 1), c.summary);
    std::string fields;
    for (const Field& f : c.fields) fields += Row(f.name, f.meaning);
    if (!fields.empty())
      fields = std::string("\nWith --json, besides \"command\"") + (c.choosesCamera ? " and \"camera\"" : "") +
               " (and \"error\", \"exitCode\" on failure):\n" + fields;
    sub->footer(globals + fields);
    apps[name] = sub;
    if (parent != &app) parent->require_subcommand(1);
    for (const Argument& a : c.arguments) {
      std::string& words = wordsOf[c.name].one[a.name];
      if (a.fallback != nullptr) words = a.fallback;
      CLI::Option* opt = a.many   ? sub->add_option(a.name, wordsOf[c.name].many[a.name], a.help)
                         : a.flag ? sub->add_flag(a.name, words, a.help)
                                  : sub->add_option(a.name, words, a.help);
      if (a.name[0] != '-') opt->required();
      else if (!a.flag) opt->type_name(a.typeName);
    }
  }

  std::vector<std::string> args = WithHelpWord(given);
  g.json = std::find(args.begin(), args.end(), "--json") != args.end();
  try {
    // CLI11 takes the words last first.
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
      if (std::find(extras.begin(), extras.end(), *i) != extras.end())
        message = Unexpected(*i, i + 1 == args.rend() ? std::string() : *(i + 1), OptionNames(at), command);
    if (extras.empty() && !CommandsUnder(command).empty()) message = MissingCommand(command, args);
    // An option that takes a value came last without one.
    const CLI::Option* last = nullptr;
    for (const CLI::App* a = at; a != nullptr && last == nullptr && !args.empty(); a = a->get_parent())
      for (const CLI::Option* opt : a->get_options())
        if (!opt->get_positional() && opt->get_name() == args.back() && opt->get_expected_min() > 0)
          last = opt;
    if (last != nullptr)
      message = args.back() + " needs " + last->get_type_name() + " after it" + (command.empty() ? ", then the command" : "");
    return UsageFailure(command, message, g.json, command);
  }

  g.command = CommandPath(app);
  line.command = FindCommand(g.command);
  try {
    if (sim->count() > 0) {
      if (!IsScenario(scenario))
        throw UsageError{"--sim: unknown scenario '" + scenario + "': choose " + ScenarioList(), {}};
      g.scenario = scenario;
    }
    if (logOption->count() > 0) {
      if (log.empty()) throw UsageError{"--log: give a file name; '' names no file", {}};
      g.logPath = log;
    }
    try {
      line.action = line.command->prepare(wordsOf[g.command]);
    } catch (UsageError& e) {
      e.helpOf = g.command;
      throw;
    }
  } catch (const UsageError& e) {
    return UsageFailure(g.command, e.message, g.json, e.helpOf);
  }
  return -1;
}

}  // namespace harrowlens
