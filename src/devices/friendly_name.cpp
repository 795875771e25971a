// Placeholder until discovery lands.
#include "devices/friendly_name.h"

namespace hl {
int GetDevFriendlyNameByIndex(std::uint32_t, char*, std::uint32_t) { return 0; }
}  // namespace hl
