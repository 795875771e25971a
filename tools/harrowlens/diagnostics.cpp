// Byte lists and the confirmation of the diagnostics that write the camera.
#include "diagnostics.h"

#include <cstdio>

#include "output.h"
#include "session.h"

#if defined(_WIN32)
#include <io.h>
#define HL_ISATTY _isatty
#define HL_FILENO _fileno
#else
#include <unistd.h>
#define HL_ISATTY isatty
#define HL_FILENO fileno
#endif

namespace harrowlens {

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
  if (!HL_ISATTY(HL_FILENO(stdin))) return Finish(report, kUsage, what + ": give --yes to go on (standard input is not a terminal)");
  std::fprintf(stderr, "harrowlens: %s; a wrong write can leave the camera unusable. Go on? [y/N] ", what.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return -1;
  return Finish(report, kRefused, "not confirmed: nothing was written");
}

}  // namespace harrowlens
