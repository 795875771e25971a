// The camera room's process-wide state: what the internal bus and sensor operations remember
// between calls. All of it is 0 at load.
#pragma once

#include <cstdint>

namespace hl {

struct CameraStateRecord {
  std::int32_t b086SetupDone = 0;  // LevelB086WithMem90 made its one-time setup; never cleared
  std::int32_t sensorAFound = 0;   // a probe found the first sensor kind; never cleared
  std::int32_t sensorBFound = 0;   // a probe found the second sensor kind; never cleared
  std::uint8_t seSavedB067 = 0;    // 0xB067 as the last serial-engine preparation found it
};

extern CameraStateRecord CameraState;

// Back to the load-time values (tests only).
void ResetCameraStateForTesting();

}  // namespace hl
