// The snapshot and GPIO latches and the GPIO9 output.
#pragma once

#include <cstdint>

namespace hl {
int GetSnapLevel();
int GetGPIOStatus();
int SetGPIO9Level(std::int32_t level);
}  // namespace hl
