// The completion's candidates: the words typed so far walked as the parser would take them.
#include "completion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "arguments.h"
#include "command_table.h"
#include "scenarios.h"

namespace harrowlens {
namespace {

const std::vector<std::string> kGlobalOptions = {"--sim", "--sim=", "--camera", "--trace", "--log", "--json", "--yes", "--help", "--version"};

// The leaf command's argument of that name, or null.
const Argument* OptionOf(const Command* leaf, const std::string& name) {
  if (leaf == nullptr) return nullptr;
  for (const Argument& a : leaf->arguments)
    if (a.name == name) return &a;
  return nullptr;
}

void Print(const std::vector<std::string>& candidates, const std::string& current) {
  for (const std::string& c : candidates)
    if (c.compare(0, current.size(), current) == 0) std::printf("%s\n", c.c_str());
}

std::vector<std::string> VideoNodes() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
    if (entry.path().filename().string().rfind("video", 0) == 0) nodes.push_back(entry.path().string());
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

int Complete(const std::vector<std::string>& words, const std::string& current) {
  std::string path;
  bool help = false;
  std::size_t given = 0;  // words given to the command's required arguments
  std::string pending;  // the option whose value comes next
  for (const std::string& w : words) {
    const Command* leaf = CommandsUnder(path).empty() ? FindCommand(path) : nullptr;
    if (!pending.empty()) {
      pending.clear();
    } else if (TakesNextWord(w)) {
      pending = w;
    } else if (const Argument* option = OptionOf(leaf, w); option != nullptr && w[0] == '-') {
      if (!option->flag) pending = w;
    } else if (w.empty() || w[0] == '-') {
      // A flag, "--sim=SCENARIO" or "--": nothing that follows depends on it.
    } else if (leaf == nullptr) {
      std::vector<std::string> next = CommandsUnder(path);
      if (path.empty() && w == "help" && !help) help = true;
      else if (std::find(next.begin(), next.end(), w) != next.end()) path += (path.empty() ? "" : " ") + w;
    } else {
      ++given;
    }
  }
  const Command* leaf = CommandsUnder(path).empty() ? FindCommand(path) : nullptr;
  if (pending == "--log") return std::printf("@files\n"), 0;
  if (pending == "--camera") return Print(VideoNodes(), current), 0;
  if (!pending.empty()) return 0;
  if (current.rfind("--sim=", 0) == 0) {
    if (Lower(current.substr(0, 13)) == "--sim=closed:") return std::printf("@files %s\n", current.substr(0, 13).c_str()), 0;
    std::vector<std::string> scenarios;
    for (const std::string& name : ScenarioNames()) scenarios.push_back("--sim=" + name);
    return Print(scenarios, current), 0;
  }
  if (!current.empty() && current[0] == '-') {
    std::vector<std::string> options = kGlobalOptions;
    if (leaf != nullptr)
      for (const Argument& a : leaf->arguments)
        if (a.name[0] == '-') options.push_back(a.name);
    return Print(options, current), 0;
  }
  if (leaf == nullptr) {
    std::vector<std::string> next = CommandsUnder(path);
    if (path.empty() && !help) next.push_back("help");
    return Print(next, current), 0;
  }
  if (help) return 0;
  std::vector<const Argument*> required;
  for (const Argument& a : leaf->arguments)
    if (a.name[0] != '-') required.push_back(&a);
  // One that takes the rest goes on taking words.
  const Argument* next = given < required.size()                    ? required[given]
                         : !required.empty() && required.back()->many ? required.back()
                                                                      : nullptr;
  if (next != nullptr && next->file) return std::printf("@files\n"), 0;
  if (next != nullptr) Print(std::vector<std::string>(next->values.begin(), next->values.end()), current);
  return 0;
}

}  // namespace harrowlens
