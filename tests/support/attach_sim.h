// Makes a simulated device current the way the probe leaves it, so that a test can drive the
// transport and the camera functions without running an enumeration.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace hltest {

// A filter reference of device `index`, obtained through the simulated table as the library
// would; the enumerators and the moniker are given back.
platform::Object* FilterOf(int index = 0);

// Obtains a control of device `index` through the simulated table and makes it current
// (state::Current) at the node of the device's extension unit, with xuVariant by default what
// the device's probe would have learned (0 primary, 1 alternate, -1 neither). The call log is
// then emptied, so that it holds only what the test itself causes.

platform::Object* AttachSim(int index = 0, std::optional<std::int32_t> xuVariant = std::nullopt);

}  // namespace hltest
