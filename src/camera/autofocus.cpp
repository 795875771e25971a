// OV5640 autofocus: each mode is a fixed run of sensor register writes, the trigger one write.
#include "camera/camera.h"

#include "xu/attach_state.h"
#include "xu/camera_hold.h"

namespace hl {
namespace {

struct SensorWrite {
  std::uint16_t address;
  std::uint8_t value;
};

// Modes 1 and 2 differ only in the last value; 0x3000 bit 5 is raised and dropped first.
constexpr SensorWrite kModeSequences[2][4] = {
    {{0x3000, 0x20}, {0x3000, 0x00}, {0x3023, 0x01}, {0x3022, 0x03}},
    {{0x3000, 0x20}, {0x3000, 0x00}, {0x3023, 0x01}, {0x3022, 0x04}},
};
constexpr SensorWrite kTrigger = {0x3022, 0x03};

}  // namespace

int SetOV5640AFMode(std::uint8_t mode) {
  if (AttachState.attached == 0) return 0;
  // The four sensor writes of a mode are one operation.
  CameraHold hold;
  if (mode == 1 || mode == 2)
    for (const SensorWrite& w : kModeSequences[mode - 1]) SensorRegWrite(w.address, w.value);
  return 1;
}

int SetOV5640AFTrg() {
  SensorRegWrite(kTrigger.address, kTrigger.value);
  return 1;
}

}  // namespace hl
