// What every handler shares: the exports called with their trace lines, and whether a request
// of the chosen camera failed.
#pragma once

#include <cstdint>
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

}  // namespace harrowlens
