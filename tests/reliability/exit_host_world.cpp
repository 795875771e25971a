// The world of the exit host's linked-in library: the simulated cameras, with no call log so
// that memory stays flat however long the threads run.
#include "platform/sim/sim.h"

extern "C" void InstallWorld(void) {
  sim::Install(sim::CallLog::Off);
  sim::AddDefaultCameras();
}
