// What the devices room offers: the device list, the references the library keeps, the
// enumeration, the friendly names, attach and detach, and the older opening paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hl {

constexpr std::int32_t XU_KIND_BASIC = 0;
constexpr std::int32_t XU_KIND_SHORT_BLOCK = 1;
constexpr std::int32_t XU_KIND_LONG_BLOCK = 2;

struct DevRecord {
  std::u16string name;                    // "FriendlyName", up to its first zero
  std::int32_t enumIndex = 0;             // position among all devices visited
  platform::Object* control = nullptr;    // owned by the list once appended
  std::int32_t xuKind = XU_KIND_BASIC;
  std::int32_t xuVariant = 0;
  std::uint32_t nodeId = 0;
};

// The references the library keeps (references.cpp says who owns each and when it goes).
// The cameras that the last enumeration listed, in enumeration order. Destroying the list frees
// the names and releases no control.
extern std::vector<DevRecord> DevList;
// The capture-device open's filter and its topology; null at load. The open fills them.
extern platform::Object* gVCBaseFilter;
extern platform::Object* gVCTopologyInfo;

// Appends a copy of record: its name is copied, its control reference moves into the list.
// Returns 1; 0 when memory ran out, leaving the list as it was and keeping the control as the
// stray one.
int AppendDevRecord(const DevRecord& record);
// Keeps a probed control that no record holds while pIKsControl points at it; an earlier stray
// control, which nothing points at any more, is released.
void KeepStrayControl(platform::Object* control);
// Makes control (a reference the opening paths just obtained, or null) current and theirs,
// releasing the one they owned before.
void KeepOpenedControl(platform::Object* control);
// Releases the opening paths' control, if any, and clears pIKsControl.
void ReleaseOpenedControl();
// Releases the capture-device open's filter and its topology (which would be lost with the
// filter), and clears both.
void ReleaseCaptureFilter();
// Releases the capture-device open's filter, the opening paths' control and the topology, in
// that order, and clears each (and pIKsControl).
void ReleaseCaptureDevice();
// Releases every listed control and the stray one, and empties the list.
void ReleaseListedControls();

// The room's load-time state again: an empty list, no reference kept (nothing released), the
// name buffers and the calling thread's COM count cleared (tests only).
void ResetDevicesForTesting();

}  // namespace hl
