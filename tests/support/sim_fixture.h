// The fixture every library test starts from: the simulated platform installed and the
// library's process-wide state at its load-time values.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "support/library_state.h"

namespace hltest {

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Install();
    ResetLibrary();
  }
  void TearDown() override {
    ResetLibrary();
    sim::Uninstall();
  }
};

}  // namespace hltest
