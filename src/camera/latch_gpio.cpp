// Placeholder until the camera functions land.
#include "camera/latch_gpio.h"

namespace hl {
int GetSnapLevel() { return 0; }
int GetGPIOStatus() { return 0; }
int SetGPIO9Level(std::int32_t) { return 0; }
}  // namespace hl
