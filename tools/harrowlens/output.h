// What a command says: its text lines on standard output as they happen, or JSON (one document
// at the end, or one line per event for watch); errors as one line on standard error. Every line
// and object names the camera it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace harrowlens {

// Exit codes a script can rely on.
constexpr int kDone = 0;
constexpr int kRefused = 1;   // the camera refused, a request failed, a write was declined, or output failed
constexpr int kUsage = 2;     // the command line does not parse, or --log cannot be used
constexpr int kNoCamera = 3;  // no camera, or none or several match --camera
constexpr int kInterrupted = 130;  // Ctrl+C (SIGINT); SIGTERM gives 143

// A listed camera as the tool names it in every line and object.
struct Camera {
  std::uint32_t position = 0;
  std::string name;
  std::string path;  // the node on Linux (/dev/video2), the device path on Windows; empty when unknown
};

struct Report {
  bool json = false;
  bool jsonLines = false;  // one object per Emit, printed at once (watch)
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  const Camera* camera = nullptr;  // the chosen camera, once there is one
};

// `camera 0 "Bridge Camera A" (/dev/video2)`.
std::string Label(const Camera& camera);
// {"position": 0, "name": "Bridge Camera A", "path": "/dev/video2"}.
nlohmann::ordered_json CameraObject(const Camera& camera);

// A text line, printed at once unless the report is JSON.
void Say(const Report& report, const std::string& line);
// A line about the chosen camera: its label, a colon, the text.
void SayOfCamera(const Report& report, const std::string& text);
// An event: its text line, or (JSON Lines) one object with the command and the camera.
void Emit(Report& report, const std::string& text, const nlohmann::ordered_json& fields);
// Ends the command: prints the JSON document (with the error, if any), prints the error line on
// standard error, and returns the exit code.
int Finish(Report& report, int exitCode, const std::string& error = {});
// A line on standard error that does not end the command ("harrowlens: warning: ...").
void Warn(const std::string& line);

// The errno of the first failed write to standard output; 0 when every write went through.
int OutputError();

// "0x8107" for (0x8107, 4).
std::string Hex(unsigned value, int digits);
// "0x56 0x40".
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
nlohmann::ordered_json ByteArray(const std::uint8_t* bytes, std::size_t count);
// "0x0010" for one byte at 0x0010, "0x0010 to 0x0012" for three.
std::string Span(unsigned address, std::size_t count);

// "snapshot latch set" / "snapshot latch clear", and the same for the GPIO latch.
std::string LatchWords(int status);

}  // namespace harrowlens
