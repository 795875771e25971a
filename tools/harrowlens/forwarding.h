// The tool's forwarding platform table: it wraps whichever table is active, traces every call
// (trace.h) and records what the tool reports from the wire (wire.h).
#pragma once

namespace harrowlens {

// Wraps the active table. beforeRequest: called before every request (may be null).
void InstallForwarding(void (*beforeRequest)());

}  // namespace harrowlens
