// One swept run of a scenario from a fresh world and library, the invariants checked after it,
// and the figures each sweep leaves for the reliability summary.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "reliability/faulty_platform.h"
#include "reliability/scenarios.h"

namespace rel {

// References left after the run and a detach, per kind of object: what the library keeps by
// design, measured on a run without faults.
using Kept = std::array<int, 7>;

struct RunResult {
  std::vector<std::string> findings;
  Kept left{};
  std::vector<CountedCall> calls;  // the platform calls of the swept calls
  bool allocationFailed = false;   // the allocation armed by arm() failed
};

// Runs the scenario: a fresh world and library with the log open, its start, then arm() and the
// swept calls, then a detach (not swept) and the checks: no object used or released once too
// often, COM never uninitialised beyond the library's own initialisations, no more references
// left than kept, no camera lock left held after the swept calls nor given back unheld, the
// log's lines whole, and the scenario's own result checks.
RunResult RunOnce(const Scenario& scenario, const std::function<void()>& arm, const Kept& kept);

// Every line of the log ends in CR LF and starts as the library composes its lines.
bool LinesWhole(const std::string& log);

struct Figures {
  int calls = 0;               // platform calls of the swept calls
  int runs = 0;
  int allocationsFailed = 0;
  int findings = 0;
  int knownLeaks = 0;          // a known fault counted apart from the findings
};
// Leaves one line for the summary that scripts/test-reliability prints.
void WriteFigures(const char* sweep, const char* scenario, const Figures& figures);

}  // namespace rel
