// DevRecord and DevList: the cameras that the last enumeration listed, in enumeration order.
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

// The one process-wide list. Destroying it frees the names and releases no control.
extern std::vector<DevRecord> DevList;

// Appends a copy of record: its name is copied, its control reference moves into the list.
// Returns 1; 0 when memory ran out, leaving the list as it was and keeping the control held
// (pIKsControl may point at it) until the next DetachUVCDeviceALL.
int AppendDevRecord(const DevRecord& record);
// Releases a control that AppendDevRecord could not list; called by DetachUVCDeviceALL.
void ReleaseUnlistedControl();

// The room's load-time state again: an empty list (nothing released), no unlisted control, the
// name buffers and the calling thread's COM count cleared (tests only).
void ResetDevicesForTesting();

}  // namespace hl
