// Every platform call of every export failing, one at a time, each way the platform can fail it.
#include <gtest/gtest.h>

#include <climits>

#include "reliability/faulty_platform.h"
#include "reliability/sweep.h"

namespace rel {
namespace {

// Each scenario runs once without faults to list its platform calls and the references left after
// a detach, then once more for each fault kind of each listed call. The first run has no baseline
// yet, so its limits are INT_MAX and no reference count can exceed them. What it leaves becomes
// the limit for the faulted runs.
Kept Unbounded() {
  Kept k;
  k.fill(INT_MAX);
  return k;
}

class PlatformSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PlatformSweep, EveryCallFailingEachWayKeepsTheInvariants) {
  const Scenario& s = Scenarios()[GetParam()];
  RunResult clean = RunOnce(s, [] { Arm(0, FaultKind::None); }, Unbounded());
  EXPECT_EQ(clean.findings, std::vector<std::string>{}) << s.name << " without faults";

  Figures figures;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const std::vector<FaultKind> kinds = KindsFor(clean.calls[i]);
    if (!kinds.empty()) ++figures.calls;
    for (FaultKind kind : kinds) {
      // Arm counts calls from 1, so list position 0 is armed as 1; an nth of 0 would only count
      // and give no fault.
      const int nth = static_cast<int>(i) + 1;
      RunResult r = RunOnce(s, [&] { Arm(nth, kind); }, clean.left);
      ++figures.runs;
      for (const std::string& finding : r.findings) {
        ++figures.findings;
        ADD_FAILURE() << s.name << ", call " << nth << " (" << sim::OpName(clean.calls[i].op) << ") "
                      << FaultName(kind) << ": " << finding;
      }
    }
  }
  WriteFigures("platform", s.name, figures);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) { return Identifier(Scenarios()[info.param]); }

INSTANTIATE_TEST_SUITE_P(Exports, PlatformSweep, ::testing::Range<std::size_t>(0, Scenarios().size()), CaseName);

}  // namespace
}  // namespace rel
