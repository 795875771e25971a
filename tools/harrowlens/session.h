// What every handler shares: the exports called with their trace lines, and whether a request
// of the chosen camera failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trace.h"

namespace harrowlens {

// Calls an export with its trace line before and its result after.
template <typename Call>
int Traced(const std::string& call, Call function) {
  TraceExport(call);
  int result = function();
  TraceExport(call + " = " + std::to_string(result));
  return result;
}

// Whether a request of the chosen camera has failed since the command began: what the handler
// read is then no value and is not shown.
bool RequestFailed();

// The latest failed request of the chosen camera: "asking for register 0x8107 failed: the camera
// is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)".
std::string LatestFailure();

// "0x8107" for (0x8107, 4).
std::string Hex(unsigned value, int digits);

}  // namespace harrowlens

namespace harrowlens {

struct Options;

// The library's log of this command ("" for none) and what the enumeration counted.
const std::string& LogPath();
std::uintmax_t LogStart();  // its size before the enumeration
int EnumeratedCount();
// A listed camera's name through the export, plain or with its PortID decoration.
std::string FriendlyName(unsigned index, bool decorated);
// Why the library passed a device over, in plain words, from what its calls showed.
std::string SkipReason(const SeenDevice& device);
// A device that could never be listed (another driver, no extension unit): no warning.
bool PermanentlyPassedOver(const SeenDevice& device);
// The error line when no camera was found.
std::string NoCamera(const Options& o);

struct Camera;
// After the chosen camera was lost: enumerates afresh and finds it again by its decorated name,
// at its place among the listed cameras of that name (from 0), and attaches it; from then on
// its failures are counted from zero. Empty when it is not listed; then no camera is chosen.
std::optional<Camera> FindAgain(const std::string& decorated, unsigned place);

}  // namespace harrowlens
