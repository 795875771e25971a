// The confirmation of the diagnostics that write the camera.
#include "confirm.h"

#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace harrowlens {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  // The C runtime calls any character device a terminal, NUL too; only a console is one.
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::string WithoutQuestion(const Globals& g, const Command& command) {
  if (command.writes == nullptr || g.yes || IsTerminal(stdin)) return {};
  return g.command + " writes " + command.writes + ": give --yes to go on (standard input is not a terminal)";
}

int Ask(const Globals& g, const Command& command, const Action& action, const Camera& camera, std::string& error) {
  if (command.writes == nullptr || g.yes) return kDone;
  std::fprintf(stderr, "harrowlens: %s will write, on %s, %s; a wrong write can leave the camera unusable. Go on? [y/N] ",
               g.command.c_str(), Label(camera).c_str(), action.writes.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!ReadLineUnlessInterrupted(answer)) {
    std::fprintf(stderr, "\n");
    error = "stopped at the question: nothing was written";
    return InterruptExitCode();
  }
  if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
    error = "not confirmed: nothing was written";
    return kRefused;
  }
  return kDone;
}

}  // namespace harrowlens
