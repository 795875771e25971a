// harrowlens run as a process on the simulated cameras, and the request lines that --trace
// prints, so that each test file compares whole requests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace hltool {

using Lines = std::vector<std::string>;

struct Outcome {
  std::string out;
  std::string err;
  int code = -1;
};

// A command line with what it must print and its exit code: the shape of the text case tables.
struct TextCase {
  std::string name;
  std::string args;
  std::string out;
  std::string err;
  int code;
};
inline void PrintTo(const TextCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

// Removes a test's file or folder however the test ends, an ASSERT's early return included.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string WithoutCarriageReturns(std::string text);
// Runs the tool with args (words as a shell splits them; "A B" is one) and collects what it printed. A Windows
// program's text output has CR LF line ends; they are compared as LF. Linux: before goes before
// the tool on the shell's line (a program that runs it, as setpriv does).
Outcome Harrowlens(const std::string& args, const std::string& before = "");

#if !defined(_WIN32)
// What runs the tool as the user nobody, when the tests run as root: root may open any file,
// so a case about permissions needs another user. Empty when the tests are not root's.
std::string AsNobody();
#endif
Lines SplitLines(const std::string& text);
// Clock times and durations vary from run to run.
std::string Masked(const std::string& text);

// The top-level JSON fields that `harrowlens COMMAND --help` declares: those it names after
// "With --json, besides", and the command's own list below them.
std::set<std::string> DeclaredFields(const std::string& command);
// Every top-level field of a command's JSON document (or line) is one its help declares. A
// template, so that a test that parses no JSON need not find the JSON header.
template <typename Json>
void ExpectDeclaredFields(const Json& document) {
  ASSERT_TRUE(document.is_object() && document.contains("command")) << document.dump();
  const std::string command = document["command"].template get<std::string>();
  const std::set<std::string> declared = DeclaredFields(command);
  for (const auto& [field, value] : document.items())
    EXPECT_EQ(declared.count(field), 1u) << "\"" << field << "\" is not in 'harrowlens " << command << " --help'";
}

// The KsProperty lines that the call traced between its own two lines.
Lines RequestsOf(const std::string& err, const std::string& call);

// The KsProperty lines of a command's own requests: from its attach to the detach.
Lines CommandRequests(const std::string& err);

std::string Hex2(unsigned v);
inline const std::string kOk = "S_OK (0x00000000)";
// A bridge register write (one SET) and read (SET, length query, GET) as --trace shows them.
std::string Write(unsigned address, unsigned value, const std::string& set = "primary", unsigned node = 2);
Lines Read(unsigned address, unsigned value, const std::string& set = "primary", unsigned node = 2);

}  // namespace hltool
