// The confirmation of the diagnostics that write the camera.
#include "confirm.h"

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

int Confirm(const Globals& g, const Command& command) {
  if (command.writes == nullptr || g.yes) return -1;
  Report report;
  report.json = g.json;
  report.document["command"] = g.command;
  // A script must say so itself.
  std::string what = g.command + " writes " + command.writes;
  if (!IsTerminal(stdin)) return Finish(report, kUsage, what + ": give --yes to go on (standard input is not a terminal)");
  std::fprintf(stderr, "harrowlens: %s; a wrong write can leave the camera unusable. Go on? [y/N] ", what.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return -1;
  return Finish(report, kRefused, "not confirmed: nothing was written");
}

}  // namespace harrowlens
