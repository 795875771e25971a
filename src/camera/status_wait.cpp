// WaitForBusDone: a fixed number of status reads.
#include "camera/status_wait.h"

#include "xu/registers.h"

namespace hl {

int WaitForBusDone(std::uint16_t reg, std::uint8_t& status) {
  for (int i = 0; i < BUS_STATUS_READS; ++i) {
    status = 0x00;
    if (RegRead(reg, status) == 0) return 0;
    if ((status & BUS_STATUS_DONE) != 0) return 1;
  }
  return 0;
}

}  // namespace hl
