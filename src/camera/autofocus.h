// OV5640 autofocus: the two modes and the single trigger.
#pragma once

#include <cstdint>

namespace hl {
int SetOV5640AFMode(std::uint8_t mode);
int SetOV5640AFTrg();
}  // namespace hl
