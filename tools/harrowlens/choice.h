// The camera that --camera names, and the warning that positions shifted.
#pragma once

#include <string>

#include "command_table.h"
#include "wire.h"

namespace harrowlens {

struct Choice {
  int code = kDone;
  std::string error;
  Camera camera;
};

// A position, a node or device path, the whole name, or a part of the name that only one
// camera has; case is ignored in names, and a whole name is taken before a part of another's.
Choice Choose(const Globals& globals);

// Devices that were passed over shift the positions of the cameras behind them: each before the
// chosen camera is named before the command acts, unless it never could be one (no extension
// unit, another driver). chosen: the wire's record of the camera; null names every such device.
void WarnPassedOver(const SeenDevice* chosen);

}  // namespace harrowlens
