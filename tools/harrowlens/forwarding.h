// The tool's forwarding platform table: it wraps whichever table is active, traces every call
// (trace.h) and records what the tool reports from the wire (wire.h).
#pragma once

#include <string>

namespace harrowlens {

// Wraps the active table. logPath: the library's log (may be empty), whose size marks where
// each device's lines begin. beforeRequest: called before every request (may be null).
void InstallForwarding(const std::string& logPath, void (*beforeRequest)());

}  // namespace harrowlens
