// Every platform call of every export failing, one at a time, each way the platform can fail it.
#include <gtest/gtest.h>

#include <climits>

#include "reliability/sweep.h"

namespace rel {
namespace {

using sim::Op;

// Each scenario runs once without faults to list its platform calls and the references left after
// a detach, then once more for each fault kind of each listed call. The first run has no baseline
// yet, so its limits are INT_MAX and no reference count can exceed them. What it leaves becomes
// the limit for the faulted runs.
Kept Unbounded() {
  Kept k;
  k.fill(INT_MAX);
  return k;
}

struct Way {
  const char* name;
  sim::Fault fault;
};

// The ways the seam lets the platform fail a call: a failure status with nothing handed out,
// S_FALSE where S_OK is expected (what the call hands out is kept, where the seam lets S_FALSE
// hand out anything), a reply shorter or longer than asked, a length or node count of 0 or huge,
// the device gone from the call on, a camera lock kept elsewhere for the whole wait.
std::vector<Way> WaysToFail(const SweptCall& call) {
  constexpr std::uint32_t kHugeLength = 0xFFFFFFFFu;
  constexpr std::uint32_t kHugeNodeCount = 0x10000u;  // large, yet a walk over it ends
  const Op op = call.op;
  // CoInitialize refused as a thread of another apartment, balanced by nobody.
  const Way failure = {"failure", op == Op::CoInitialize ? sim::Fail(op).Answering(platform::HR_CHANGED_MODE)
                                                         : sim::Fail(op)};
  const bool handsNoneOnFalse = op == Op::CreateVideoInputEnum || op == Op::Next;
  const Way sFalse = {"S_FALSE", handsNoneOnFalse ? sim::Fail(op).Answering(platform::HR_FALSE)
                                                  : sim::Answer(op, platform::HR_FALSE)};
  const Way shorter = {"short reply", sim::ShortReply(op)};
  const Way longer = {"long reply", sim::LongReply(op)};
  const Way gone = {"device gone", sim::Unplug(op)};
  switch (op) {
    case Op::CoInitialize:
    case Op::CreateSystemDeviceEnum:
    case Op::CreateVideoInputEnum:
    case Op::Reset:
    case Op::Next:
      return {failure, sFalse};
    case Op::BindToStorage:
    case Op::BindToObject:
    case Op::QueryControl:
    case Op::QueryTopology:
    case Op::NodeType:
      return {failure, sFalse, gone};
    case Op::ReadString:
      return {failure, sFalse, shorter, longer, gone};
    case Op::NumNodes:
      return {failure, sFalse, {"length 0", sim::ReportNodes(0)}, {"huge length", sim::ReportNodes(kHugeNodeCount)},
              gone};
    case Op::KsProperty:
      if (call.lengthQuery) {
        return {failure, sFalse, {"length 0", sim::ReportBytes(sim::RequestKind::Any, 0)},
                {"huge length", sim::ReportBytes(sim::RequestKind::Any, kHugeLength)}, gone};
      }
      return {failure, sFalse, shorter, longer, gone};
    case Op::WideToAnsi:
      return {failure};
    case Op::LockCamera:
      return {failure, sFalse, {"held elsewhere", sim::Fail(op).Answering(platform::HR_ERROR_SEM_TIMEOUT)}, gone};
    default:
      return {};  // release, uninitialise, sleep and unlock cannot fail
  }
}

class PlatformSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PlatformSweep, EveryCallFailingEachWayKeepsTheInvariants) {
  const Scenario& s = Scenarios()[GetParam()];
  RunResult clean = RunOnce(s, [] {}, Unbounded());
  EXPECT_EQ(clean.findings, std::vector<std::string>{}) << s.name << " without faults";

  Figures figures;
  std::vector<int> ofOp(static_cast<std::size_t>(Op::UnlockCamera) + 1, 0);
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    // The fault meets the call as the nth of its operation since the swept calls began.
    const int nth = ++ofOp[static_cast<std::size_t>(clean.calls[i].op)];
    const std::vector<Way> ways = WaysToFail(clean.calls[i]);
    if (!ways.empty()) ++figures.calls;
    for (const Way& way : ways) {
      RunResult r = RunOnce(s, [&] { sim::Inject(sim::Fault(way.fault).Nth(nth)); }, clean.left);
      ++figures.runs;
      for (const std::string& finding : r.findings) {
        ++figures.findings;
        ADD_FAILURE() << s.name << ", call " << i + 1 << " (" << sim::OpName(clean.calls[i].op) << ") " << way.name
                      << ": " << finding;
      }
    }
  }
  WriteFigures("platform", s.name, figures);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) { return Identifier(Scenarios()[info.param]); }

INSTANTIATE_TEST_SUITE_P(Exports, PlatformSweep, ::testing::Range<std::size_t>(0, Scenarios().size()), CaseName);

}  // namespace
}  // namespace rel
