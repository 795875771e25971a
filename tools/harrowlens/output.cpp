// Text and JSON output of the commands.
#include "output.h"

#include <cerrno>
#include <cstdio>

namespace harrowlens {
namespace {

// Holds the first write failure and is not overwritten afterwards, so OutputError reports the
// original cause and not a later consequence.
int gOutputError = 0;

// After one failure nothing more is written. Each text is flushed at once, so a watcher sees lines
// as they happen and a full disk or closed pipe shows up at the line it hits. errno is cleared
// first, because a stale value would be taken for the cause; EIO stands in when none was set.
void Write(const std::string& text) {
  if (gOutputError != 0) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    gOutputError = errno != 0 ? errno : EIO;
}

// An indent of -1 gives the compact form on a single line, which JSON Lines needs; 2 gives the
// indented document.
std::string Dump(const nlohmann::ordered_json& object, int indent) {
  // Names come from the camera; a byte that is not UTF-8 is shown, not fatal.
  return object.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string Label(const Camera& camera) {
  std::string label = "camera " + std::to_string(camera.position) + " \"" + camera.name + "\"";
  return camera.path.empty() ? label : label + " (" + camera.path + ")";
}

nlohmann::ordered_json CameraObject(const Camera& camera) {
  return {{"position", camera.position}, {"name", camera.name}, {"path", camera.path}};
}

void Say(const Report& report, const std::string& line) {
  if (!report.json) Write(line + "\n");
}

void SayOfCamera(const Report& report, const std::string& text) {
  Say(report, (report.camera != nullptr ? Label(*report.camera) : std::string("camera")) + ": " + text);
}

// In JSON mode without jsonLines nothing is printed here, so the handler must also put what
// matters in report.document for Finish. The document must already hold "command". Since update
// comes last, a field named "command" or "camera" replaces the one set here.
void Emit(Report& report, const std::string& text, const nlohmann::ordered_json& fields) {
  if (!report.json) return Say(report, text);
  nlohmann::ordered_json line = {{"command", report.document["command"]}};
  if (report.camera != nullptr) line["camera"] = CameraObject(*report.camera);
  line.update(fields);
  if (report.jsonLines) Write(Dump(line, -1));
}

// The error goes to standard error in JSON mode too. The exit code comes back unchanged: a failed
// write to standard output is learnt only from OutputError.
int Finish(Report& report, int exitCode, const std::string& error) {
  if (!error.empty()) {
    report.document["error"] = error;
    report.document["exitCode"] = exitCode;
  }
  if (report.json) Write(Dump(report.document, report.jsonLines ? -1 : 2));
  if (!error.empty()) std::fprintf(stderr, "harrowlens: %s\n", error.c_str());
  return exitCode;
}

void Warn(const std::string& line) { std::fprintf(stderr, "harrowlens: warning: %s\n", line.c_str()); }

int OutputError() {
  if (gOutputError == 0 && std::fflush(stdout) != 0) gOutputError = errno != 0 ? errno : EIO;
  return gOutputError;
}

// The digits are a minimum width, zero-padded: (7, 2) gives "0x07", while a larger value is
// printed in full.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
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

// The end is inclusive, hence the minus one; a count of 0 reads like a single byte.
std::string Span(unsigned address, std::size_t count) {
  return count <= 1 ? Hex(address, 4) : Hex(address, 4) + " to " + Hex(address + static_cast<unsigned>(count) - 1, 4);
}

std::string LatchWords(int status) {
  std::string words = (status & 0x01) ? "snapshot latch set" : "snapshot latch clear";
  return words + ((status & 0x04) ? ", GPIO latch set" : ", GPIO latch clear");
}

}  // namespace harrowlens
