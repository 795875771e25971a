// How a handler calls the library: each call traced, and whether a request of the chosen camera
// failed on the way.
#pragma once

#include <string>

#include "trace.h"

namespace harrowlens {

// Calls an export or an internal operation with its trace line before and its result after.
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

}  // namespace harrowlens
