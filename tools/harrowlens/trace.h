// The tool's forwarding platform table: it wraps whichever table is active, prints every call on
// standard error when asked (--trace), and keeps what the tool reports from the wire: for each
// enumerated device its path, what its probe answered, and the first call of it that failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace harrowlens {

// A platform call that failed: its plain words and the status (with the driver's errno on Linux).
struct Failure {
  std::string call;   // "BindToObject", "reading register 0x8107", ...
  platform::Hresult status = 0;
  int error = 0;      // errno of the Linux driver; 0 when none
  bool request = false;  // a KsProperty request (not an interface call)
  std::string detail;    // what was wrong when the status says success (a short reply)
};

// One device of the enumeration, as its calls showed it.
struct SeenDevice {
  std::string name;                 // what its "FriendlyName" read returned
  platform::Hresult nameStatus = 0;
  std::string path;                 // its "DevicePath": the node on Linux
  std::uintmax_t logStart = 0;      // size of the log when the device was handed out
  bool answered = false;            // a register read (GET of control 4) succeeded
  bool unitFound = false;           // a topology node of the extension-unit type
  std::uint32_t node = 0;           // of the request that answered
  bool alternateSet = false;        // that request went to the alternate property set
  int unit = -1;                    // Linux: the extension unit's id in the descriptors
  int failures = 0;                 // failed calls, from the probe on
  Failure first;                    // the first of them
  Failure last;                     // the latest of them
};

struct Wire {
  std::vector<SeenDevice> devices;  // in enumeration order
};

// Wraps the active table. trace: print each call on standard error. logPath: the library's log
// (may be empty), whose size marks where each device's lines begin. beforeRequest: called before
// every request (may be null).
void InstallForwarding(bool trace, const std::string& logPath, void (*beforeRequest)());
Wire& TheWire();
// Forgets the devices of the wire before an enumeration that lists them afresh.
void ForgetWire();
// A trace line for an exported call, so that the platform calls below it read as its own.
void TraceExport(const std::string& text);

// "S_OK (0x00000000)", "ERROR_MORE_DATA (0x800700EA)"; with errno: "ETIMEDOUT, as ERROR_SEM_TIMEOUT (0x80070079)".
std::string StatusText(platform::Hresult status, int error = 0);
// "the camera is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)".
std::string FailureWords(const Failure& failure);

}  // namespace harrowlens
