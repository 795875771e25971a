// Attach one listed camera; detach them all.
#pragma once

#include <cstdint>

namespace hl {
int AttachUVCDeviceByIndex(std::uint32_t index);
void DetachUVCDeviceALL();
}  // namespace hl
