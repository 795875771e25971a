// What a command says: its text lines on standard output as they happen, or one JSON document
// at the end (--json); errors as one line on standard error.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace harrowlens {

// Exit codes a script can rely on.
constexpr int kDone = 0;
constexpr int kRefused = 1;   // the camera refused or a request failed
constexpr int kUsage = 2;     // the command line does not parse
constexpr int kNoCamera = 3;  // no camera, or none at the chosen position

struct Report {
  bool json = false;
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
};

// A text line, printed at once unless the report is JSON.
void Say(const Report& report, const std::string& line);
// Ends the command: prints the JSON document (with the error, if any), prints the error line on
// standard error, and returns the exit code.
int Finish(Report& report, int exitCode, const std::string& error = {});

// "snapshot latch set" / "snapshot latch clear", and the same for the GPIO latch.
std::string LatchWords(int status);

}  // namespace harrowlens
