// Every allocation of every export failing in turn, the 1st, the 2nd, ... until the export
// completes without reaching the armed one.
#include <gtest/gtest.h>

#include <climits>

#include "reliability/sweep.h"
#include "support/alloc_fault.h"

namespace rel {
namespace {

constexpr int kAllocationLimit = 100000;  // a scenario needing more would be a finding of its own

class AllocationSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AllocationSweep, EveryAllocationFailingKeepsTheInvariants) {
  const Scenario& s = Scenarios()[GetParam()];
  Kept unbounded;
  unbounded.fill(INT_MAX);
  RunResult clean = RunOnce(s, [] {}, unbounded);
  EXPECT_EQ(clean.findings, std::vector<std::string>{}) << s.name << " without faults";

  Figures figures;
  for (int nth = 1; nth <= kAllocationLimit; ++nth) {
    RunResult r = RunOnce(s, [nth] { hltest::FailAllocation(nth); }, clean.left);
    if (!r.allocationFailed) break;
    ++figures.runs;
    ++figures.allocationsFailed;
    for (const std::string& finding : r.findings) {
      ++figures.findings;
      ADD_FAILURE() << s.name << ", allocation " << nth << " failing: " << finding;
    }
  }
  WriteFigures("allocation", s.name, figures);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) { return Identifier(Scenarios()[info.param]); }

INSTANTIATE_TEST_SUITE_P(Exports, AllocationSweep, ::testing::Range<std::size_t>(0, Scenarios().size()), CaseName);

}  // namespace
}  // namespace rel
