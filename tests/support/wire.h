// The extension-unit requests of the call log as short text, for byte-exact expectations, and
// a shorthand for failing one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace hltest {

// Every KsProperty request in order: "S4 20 82 B4 61" a SET of control 4 with its bytes,
// "Q4" a length query, "G4" a data GET.
std::vector<std::string> Wire();
// The SETs alone.
std::vector<std::string> Sets();

// The nth request (from 1) of this kind, on selector when given, fails with status.
void FailRequest(sim::RequestKind kind, int nth, std::optional<std::uint32_t> selector = std::nullopt,
                 platform::Hresult status = platform::HR_FAIL);
// The nth request (from 1) of this kind succeeds but reports bytesReturned.
void ReportBytes(sim::RequestKind kind, int nth, std::uint32_t bytesReturned);

}  // namespace hltest
