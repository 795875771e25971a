// The camera that --camera names, and the warning that positions shifted.
#pragma once

#include <string>

#include "command_table.h"

namespace harrowlens {

struct Choice {
  int code = kDone;
  std::string error;
  Camera camera;
};

// A position, a node or device path, the whole name, or a part of the name that only one
// camera has.
Choice Choose(const Globals& globals);

// Devices that were passed over shift the positions of those behind them: each is named before
// the command acts, unless it never could be one (no extension unit, another driver).
void WarnPassedOver();

}  // namespace harrowlens
