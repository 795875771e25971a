// Placeholder until the camera functions land.
#include "camera/autofocus.h"

namespace hl {
int SetOV5640AFMode(std::uint8_t) { return 0; }
int SetOV5640AFTrg() { return 1; }
}  // namespace hl
