// What the tool saw on the wire while the library enumerated and acted: for each device handed
// out its name and path, what its probe answered, and the first of its calls that failed. The
// tool's reasons and failure lines come from here, never from the library's log.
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

Wire& TheWire();
// Forgets the devices of the wire before an enumeration that lists them afresh.
void ForgetWire();

}  // namespace harrowlens
