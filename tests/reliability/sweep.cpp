// The swept run and its invariants.
#include "reliability/sweep.h"

#include <cstdio>
#include <filesystem>

#include "harrowlensio.h"
#include "platform/sim/sim.h"
#include "reliability/faulty_platform.h"
#include "support/alloc_fault.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"

namespace rel {
namespace {

// Puts the library through one scenario in a freshly built simulated world and turns what is left
// afterwards into text findings. RunOnce gathers them from the world's counters, the live
// references and the log file, which LinesWhole judges; WriteFigures records a sweep's totals. The
// names below are indexed by sim::ObjectKind, so their order must follow that enum.
const char* const kKindNames[] = {"DeviceEnum", "MonikerEnum", "Moniker", "PropertyBag", "Filter", "Control", "Topology"};

}  // namespace

bool LinesWhole(const std::string& log) {
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    // A tail without CR LF fails here, while an empty log never enters the loop and counts as
    // whole.
    if (end == std::string::npos || log.compare(start, 5, "[0]> ") != 0) return false;
    std::string line = log.substr(start, end - start);
    // Catches torn lines: in "[0]> a\n[0]> b\r\n" the first CR LF is at 13, so the lone LF at 6
    // falls inside the line.
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) return false;
    start = end + 2;
  }
  return true;
}

RunResult RunOnce(const Scenario& scenario, const std::function<void()>& arm, const Kept& kept) {
  RunResult result;
  const std::string logPath = hltest::UniqueTempPath("sweep");
  std::remove(logPath.c_str());
  sim::Install();
  hltest::ResetLibrary();
  BuildWorld();
  InstallFaultyPlatform();
  LOG_Init(logPath.c_str());
  scenario.before();
  // Armed after the scenario's start, so the countdown begins with the swept calls.
  arm();
  scenario.run(result.findings);
  // Every hold ends with its operation, whatever failed on the way.
  const int locksLeft = sim::LocksHeld();
  // Read before the disarming below, which clears this flag.
  result.allocationFailed = hltest::AllocationFailed();
  hltest::FailAllocation(0);
  // Taken before the detach, whose platform calls are not part of the sweep.
  result.calls = CountedCalls();
  Arm(0, FaultKind::None);
  DetachUVCDeviceALL();
  LOG_UNInit();

  const sim::World& w = sim::TheWorld();
  if (w.releasesOfDeadObjects != 0)
    result.findings.push_back(std::to_string(w.releasesOfDeadObjects) + " releases of a released object");
  if (w.callsOnDeadObjects != 0)
    result.findings.push_back(std::to_string(w.callsOnDeadObjects) + " calls on a released object");
  if (locksLeft != 0) result.findings.push_back(std::to_string(locksLeft) + " camera locks left held");
  if (w.unlocksNotHeld != 0)
    result.findings.push_back(std::to_string(w.unlocksNotHeld) + " unlocks of a camera whose lock was not held");
  for (const sim::ThreadCom& t : w.com)
    if (t.overUninits != 0) result.findings.push_back("COM uninitialised beyond the library's initialisations");
  const std::string log = hltest::FileBytes(logPath);
  for (int k = 0; k < 7; ++k) {
    result.left[k] = sim::LiveReferences(static_cast<sim::ObjectKind>(k));
    // Only a surplus is a finding: 3 left with 2 kept gives 1, while 1 left with 2 kept passes.
    const int excess = result.left[k] - kept[k];
    if (excess > 0)
      result.findings.push_back(std::to_string(result.left[k]) + " " + kKindNames[k] + " references left, " +
                                std::to_string(kept[k]) + " kept by design");
  }
  if (!LinesWhole(log)) result.findings.push_back("a log line is not whole");
  std::remove(logPath.c_str());
  hltest::ResetLibrary();
  sim::Uninstall();
  return result;
}

void WriteFigures(const char* sweep, const char* scenario, const Figures& f) {
  std::filesystem::create_directories(HL_FIGURES_DIR);
  std::string file = std::string(sweep) + "-" + scenario;
  // "threads" and "8 threads mixing every export" become "threads-8_threads_mixing_every_export".
  for (char& c : file)
    if (c == ' ') c = '_';  // a scenario's name as a file name
  if (std::FILE* out = std::fopen((std::string(HL_FIGURES_DIR) + "/" + file + ".txt").c_str(), "wb")) {
    std::fprintf(out, "%s\t%s\t%d\t%d\t%d\t%d\t%d\n", sweep, scenario, f.calls, f.runs, f.allocationsFailed,
                 f.findings, f.knownLeaks);
    std::fclose(out);
  }
  std::printf("%s %s: %d calls, %d runs, %d allocations failed, %d findings, %d known pending\n", sweep, scenario,
              f.calls, f.runs, f.allocationsFailed, f.findings, f.knownLeaks);
}

}  // namespace rel
