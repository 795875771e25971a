// Placeholder until discovery lands.
#include "devices/enumerate.h"

namespace hl {
int GetQRXUVCDevCount() { return 0; }
}  // namespace hl
