// The fixture every library test starts from: the simulated platform installed and the
// library's process-wide state at its load-time values.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim/sim.h"

namespace hltest {

// Puts every room's process-wide state back to its load-time values.
void ResetLibrary();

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
