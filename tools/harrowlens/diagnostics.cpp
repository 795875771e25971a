// Byte lists and the confirmation of the diagnostics that write the camera.
#include "diagnostics.h"

#include <cstdio>

#include "output.h"
#include "session.h"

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

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + Hex(bytes[i], 2);
  return text;
}

nlohmann::ordered_json ByteArray(const std::uint8_t* bytes, std::size_t count) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(bytes[i]);
  return array;
}

int Confirm(const Options& o, const char* writes) {
  if (writes == nullptr || o.yes) return -1;
  Report report;
  report.json = o.json;
  report.document["command"] = o.command;
  // A wrong serial-memory write can leave a camera unbootable: a script must say so itself.
  std::string what = o.command + " writes " + writes;
  if (!IsTerminal(stdin)) return Finish(report, kUsage, what + ": give --yes to go on (standard input is not a terminal)");
  std::fprintf(stderr, "harrowlens: %s; a wrong write can leave the camera unusable. Go on? [y/N] ", what.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return -1;
  return Finish(report, kRefused, "not confirmed: nothing was written");
}

}  // namespace harrowlens
