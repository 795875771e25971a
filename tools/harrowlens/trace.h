// The tool's forwarding platform table: it wraps whichever table is active, prints every call on
// standard error when asked (--trace), and keeps what the tool reports from the wire: the
// requests that failed while a command acted, and what each enumerated device answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace harrowlens {

// One device of the enumeration, as its calls showed it.
struct SeenDevice {
  std::string name;                 // what its "FriendlyName" read returned
  platform::Hresult nameStatus = 0;
  std::uintmax_t logStart = 0;      // size of the log when the device was handed out
  bool answered = false;            // a register read (GET of control 4) succeeded
  std::uint32_t node = 0;           // of the request that answered
  bool alternateSet = false;        // that request went to the alternate property set
};

struct Wire {
  std::vector<SeenDevice> devices;  // in enumeration order
  int failures = 0;                 // failed requests since MarkAction
  std::string firstFailure;         // the first of them, as a trace line describes it
};

// Wraps the active table. trace: print each call on standard error. logPath: the library's log
// (may be empty), whose size marks where each device's lines begin. beforeRequest: called before
// every request (may be null).
void InstallForwarding(bool trace, const std::string& logPath, void (*beforeRequest)());
Wire& TheWire();
// From now on failed requests count: the command's own requests begin.
void MarkAction();
// A trace line for an exported call, so that the platform calls below it read as its own.
void TraceExport(const std::string& text);

// "S_OK (0x00000000)", "ERROR_MORE_DATA (0x800700EA)", "HRESULT 0x80001234".
std::string StatusText(platform::Hresult status);

}  // namespace harrowlens
