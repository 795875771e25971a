// A fork made from inside a call by the thread making the call (a host's own hook on a system
// call the library makes, as the VM guest's replug does): it does not wait for the library lock
// that this thread holds, the call goes on in the parent and the library answers afterwards.
// A fork while another thread is inside a call: tests/reliability/exit_host.c. Linux only.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include "harrowlensio.h"
#include "platform/sim/sim.h"
#include "support/sim_fixture.h"

namespace hltest {
namespace {

pid_t gChild = -1;

// A fork in front of the first platform call of an enumeration; the child only exits.
void Fork() {
  gChild = fork();
  if (gChild == 0) _exit(0);
}

class ForkInsideACall : public SimTest {};

TEST_F(ForkInsideACall, WaitsForNothingAndTheCallGoesOn) {
  sim::AddDevice(sim::BridgeCamera());
  sim::Inject(sim::During(sim::Op::CreateSystemDeviceEnum, Fork));
  alarm(10);  // a fork that waited for the lock its own thread holds would wait for ever
  EXPECT_EQ(GetQRXUVCDevCount(), 1);
  alarm(0);
  ASSERT_GT(gChild, 0);
  int status = -1;
  ASSERT_EQ(waitpid(gChild, &status, 0), gChild);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(GetQRXUVCDevCount(), 1);
}

}  // namespace
}  // namespace hltest
#endif
