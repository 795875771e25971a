// harrowlens: the command-line tool. Parses the command line from the command table, runs the
// one command, and ends as its output allows.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "completion.h"
#include "interrupt.h"
#include "output.h"
#include "session.h"

int main(int argc, char** argv) {
  using namespace harrowlens;
  if (argc >= 3 && std::strcmp(argv[1], "--complete") == 0)
    return Complete(std::vector<std::string>(argv + 2, argv + argc - 1), argv[argc - 1]);
  CommandLine line;
  if (int code = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line); code >= 0) return code;

#if !defined(_WIN32)
  // A closed pipe shows as EPIPE on the write, so that the command ends as it should.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CatchInterrupts();
  int code = RunCommand(line.globals, *line.command, line.action);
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
