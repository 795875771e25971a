// AttachState: which device the extension-unit requests go to, and how they are built. Written
// by devices/ (the probe points it at each enumerated device in turn, attach at a listed one,
// detach clears attached); read by the transport and, through it, by every camera operation.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

constexpr std::int32_t XU_VARIANT_UNLEARNED = -1;
constexpr std::int32_t XU_VARIANT_PRIMARY = 0;
constexpr std::int32_t XU_VARIANT_ALTERNATE = 1;
constexpr std::uint32_t NODE_ID_NONE = 0xFFFFFFFFu;

struct AttachStateRecord {
  platform::Object* pIKsControl = nullptr;  // borrowed, never owned here
  // The current camera's "DevicePath", which its lock is named after on Windows: borrowed from
  // the record that owns the control, like pIKsControl; null when none is known.
  const char16_t* devicePath = nullptr;
  std::int32_t attached = 0;                // 1 while requests may be sent through pIKsControl
  std::uint32_t currentIndex = 0;           // DevList position of the attached device
  std::uint32_t nodeId = NODE_ID_NONE;      // topology node of the extension unit
  std::int32_t xuVariant = XU_VARIANT_UNLEARNED;
  std::int32_t sensorPathReady = 0;  // the block write's one-time setup was made
};

// One per process, never copied; defined beside the transport (transport.cpp).
extern AttachStateRecord AttachState;

// Back to the load-time values (test builds only).
void ResetAttachStateForTesting();

}  // namespace hl
