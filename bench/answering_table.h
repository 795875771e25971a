// A platform table that answers every call at once and keeps almost nothing, so that what a
// benchmark or an allocation count measures above it is the library's own work: N bridge
// cameras, each with a device-specific node and a register window whose reads all answer one value.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace answering {

// Installs the table with cameras bridge cameras; every register read answers 0x00 and the
// request count starts at 0.
void Install(int cameras);
// The value every register read answers from now on (0x05: both latches set, a read-modify-write).
void SetRegisterValue(std::uint8_t value);
// KsProperty requests since Install.
std::uint64_t Requests();
// The table itself, for a bare call through it.
const platform::Table& Table();
// A control reference as the table hands them out.
platform::Object* Control();

}  // namespace answering
