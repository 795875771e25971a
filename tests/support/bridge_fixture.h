// One bridge camera made current, with an empty call log: the starting point of the tests of
// the internal camera operations.
#pragma once

#include "platform/sim/sim.h"
#include "support/attach_sim.h"
#include "support/sim_fixture.h"

namespace hltest {

class BridgeOps : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    device_ = &sim::AddDevice(sim::BridgeCamera());
    AttachSim();
  }
  sim::Bridge& Bridge() { return device_->bridge; }
  // A fresh start within a test: no calls logged, no faults pending.
  static void ClearLog() {
    sim::TheWorld().calls.clear();
    sim::TheWorld().faults.clear();
  }

 private:
  sim::Device* device_ = nullptr;
};

}  // namespace hltest
