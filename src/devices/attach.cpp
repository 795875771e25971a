// Placeholder until discovery lands.
#include "devices/attach.h"

namespace hl {
int AttachUVCDeviceByIndex(std::uint32_t) { return 0; }
void DetachUVCDeviceALL() {}
}  // namespace hl
