// Why a device was passed over, in plain words from what its calls showed on the wire, and what
// the tool says when no camera was found.
#pragma once

#include <string>

#include "command_table.h"
#include "wire.h"

namespace harrowlens {

std::string SkipReason(const SeenDevice& device);
// A device that could never be listed (another driver, no extension unit): no warning.
bool PermanentlyPassedOver(const SeenDevice& device);
// The error line when no camera was found.
std::string NoCamera(const Globals& globals);

}  // namespace harrowlens
