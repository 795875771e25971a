// GetDevFriendlyNameByIndex: size query, copy and the PortID decoration.
#pragma once

#include <cstdint>

namespace hl {

int GetDevFriendlyNameByIndex(std::uint32_t index, char* buf, std::uint32_t bufLen);

// Zeroes the name buffers and clears the PortID-pending flag (tests only).
void ResetFriendlyNamesForTesting();

}  // namespace hl
