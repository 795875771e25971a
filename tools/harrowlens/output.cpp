// Text and JSON output of the commands.
#include "output.h"

#include <cstdio>

namespace harrowlens {

void Say(const Report& report, const std::string& line) {
  if (report.json) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Finish(Report& report, int exitCode, const std::string& error) {
  if (!error.empty()) {
    report.document["error"] = error;
    report.document["exitCode"] = exitCode;
  }
  if (report.json) {
    // Names come from the camera; a byte that is not UTF-8 is shown, not fatal.
    std::printf("%s\n", report.document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  if (!error.empty()) std::fprintf(stderr, "harrowlens: %s\n", error.c_str());
  return exitCode;
}

std::string LatchWords(int status) {
  std::string words = (status & 0x01) ? "snapshot latch set" : "snapshot latch clear";
  return words + ((status & 0x04) ? ", GPIO latch set" : ", GPIO latch clear");
}

}  // namespace harrowlens
