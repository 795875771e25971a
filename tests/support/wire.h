// The extension-unit requests of the call log as short text, for byte-exact expectations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace hltest {

// Every KsProperty request in order: "S4 20 82 B4 61" a SET of control 4 with its bytes,
// "Q4" a length query, "G4" a data GET.
std::vector<std::string> Wire();
// The SETs alone.
std::vector<std::string> Sets();

}  // namespace hltest
