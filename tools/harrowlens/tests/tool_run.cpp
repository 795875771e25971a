// harrowlens run as a process, and the trace lines of its requests.
#include "tool_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/test_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hltool {

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

namespace {

#if defined(_WIN32)
// Starts the tool without a shell (under Wine a shell is one more slow process start), its
// standard output and error going to the files: the test's own are pointed there for the
// spawn, and the child inherits them.
int Spawn(const std::string& args, const std::string& out, const std::string& err) {
  std::string tool = "Z:" HARROWLENS_PATH;
  for (char& c : tool)
    if (c == '/') c = '\\';
  // Words as a shell splits them: double quotes keep a name with spaces one word. The C runtime
  // joins argv with spaces, so such a word goes quoted.
  std::vector<std::string> words;
  bool quoted = false, inWord = false;
  for (char c : args) {
    if (c == '"') {
      quoted = !quoted;
      if (!inWord) words.emplace_back();
      inWord = true;
    } else if (c == ' ' && !quoted) {
      inWord = false;
    } else {
      if (!inWord) words.emplace_back();
      inWord = true;
      words.back() += c;
    }
  }
  for (std::string& word : words)
    if (word.find(' ') != std::string::npos) word = '"' + word + '"';
  std::vector<const char*> argv{tool.c_str()};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  // Standard input is never a terminal, as under ctest: a command that writes asks nothing.
  int savedIn = _dup(0);
  int savedOut = _dup(1);
  int savedErr = _dup(2);
  int inFile = _open("NUL", _O_RDONLY | _O_BINARY);
  _dup2(inFile, 0);
  _close(inFile);
  int outFile = _open(out.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  int errFile = _open(err.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _dup2(outFile, 1);
  _dup2(errFile, 2);
  _close(outFile);
  _close(errFile);
  // A start that Wine refuses (seen once on two busy cores) is tried once more and told; a
  // program that ran sets no errno, whatever its exit code.
  errno = 0;
  intptr_t code = _spawnv(_P_WAIT, tool.c_str(), argv.data());
  const int refused = code == -1 ? errno : 0;
  if (refused != 0) {
    errno = 0;
    code = _spawnv(_P_WAIT, tool.c_str(), argv.data());
  }
  _dup2(savedIn, 0);
  _dup2(savedOut, 1);
  _dup2(savedErr, 2);
  _close(savedIn);
  _close(savedOut);
  _close(savedErr);
  if (refused != 0) std::printf("(harrowlens did not start, errno %d: started again)\n", refused);
  return static_cast<int>(code);
}
#else
int Spawn(const std::string& args, const std::string& out, const std::string& err, const std::string& before) {
  // Standard input is never a terminal, as under ctest: a command that writes asks nothing.
  std::string command = before + " " HARROWLENS_PATH " " + args + " </dev/null >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

// Runs the tool with args (words without quoting) and collects what it printed. A Windows
// program's text output has CR LF line ends; they are compared as LF.
Outcome Harrowlens(const std::string& args, const std::string& before) {
  std::string out = hltest::UniqueTempPath("out");
  std::string err = hltest::UniqueTempPath("err");
  Outcome run;
#if defined(_WIN32)
  (void)before;
  run.code = Spawn(args, out, err);
#else
  run.code = Spawn(args, out, err, before);
#endif
  run.out = WithoutCarriageReturns(hltest::FileBytes(out));
  run.err = WithoutCarriageReturns(hltest::FileBytes(err));
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

#if !defined(_WIN32)
std::string AsNobody() { return getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : ""; }
#endif

std::set<std::string> DeclaredFields(const std::string& command) {
  std::set<std::string> fields;
  bool listing = false;
  for (const std::string& line : SplitLines(Harrowlens(command + " --help").out)) {
    if (line.rfind("With --json, besides", 0) == 0) {
      listing = true;
      static const std::regex quoted("\"([A-Za-z]+)\"");
      for (std::sregex_iterator m(line.begin(), line.end(), quoted), end; m != end; ++m) fields.insert((*m)[1]);
    } else if (listing && line.rfind("  ", 0) == 0) {
      fields.insert(line.substr(2, line.find(' ', 2) - 2));
    } else if (listing) {
      break;
    }
  }
  return fields;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Clock times and durations vary from run to run.
std::string Masked(const std::string& text) {
  static const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");
  static const std::regex micros(" [0-9]+ us\n");
  return std::regex_replace(std::regex_replace(text, clock, "HH:MM:SS.mmm"), micros, "\n");
}


// The KsProperty lines that the export call traced between its own two lines.
Lines RequestsOf(const std::string& err, const std::string& call) {
  Lines requests;
  bool inside = false;
  for (const std::string& line : SplitLines(Masked(err))) {
    if (line == "trace  " + call) inside = true;
    else if (line.rfind("trace  " + call + " = ", 0) == 0) inside = false;
    else if (inside && line.rfind("trace    KsProperty ", 0) == 0) requests.push_back(line.substr(20));
  }
  return requests;
}

std::string Hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}


std::string Write(unsigned address, unsigned value, const std::string& set, unsigned node) {
  return "SET " + set + " selector 4 flags 0x10000002 node " + std::to_string(node) + " data 20 " + Hex2(address) + " " +
         Hex2(address >> 8) + " " + Hex2(value) + " -> " + kOk;
}

Lines Read(unsigned address, unsigned value, const std::string& set, unsigned node) {
  std::string at = set + " selector 4 flags 0x10000001 node " + std::to_string(node);
  std::string block = Hex2(address) + " " + Hex2(address >> 8);
  return {"SET " + set + " selector 4 flags 0x10000002 node " + std::to_string(node) + " data 00 " + block + " 00 -> " + kOk,
          "LENGTH " + at + " -> 4 bytes ERROR_MORE_DATA (0x800700EA)",
          "GET " + at + " buffer 4 -> data 00 " + block + " " + Hex2(value) + " " + kOk};
}

Lines CommandRequests(const std::string& err) {
  Lines requests;
  bool inside = false;
  for (const std::string& line : SplitLines(Masked(err))) {
    if (line.rfind("trace  AttachUVCDeviceByIndex(", 0) == 0 && line.find(" = 1") != std::string::npos) inside = true;
    else if (line == "trace  DetachUVCDeviceALL()") inside = false;
    else if (inside && line.rfind("trace    KsProperty ", 0) == 0) requests.push_back(line.substr(20));
  }
  return requests;
}

}  // namespace hltool
