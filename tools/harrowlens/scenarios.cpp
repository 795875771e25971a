// The --sim scenarios, built with the simulated platform's own fixtures.
#include "scenarios.h"

#include <chrono>

#include "platform/sim/sim.h"

namespace harrowlens {

const char* const kScenarioNames = "default, button, none or failing";

namespace {

enum class Scenario { Default, Button, None, Failing };
Scenario gScenario = Scenario::Default;
std::chrono::steady_clock::time_point gStart;
long long gPresses = 0;

constexpr std::uint16_t kLatchRegister = 0x8107;  // bit 0: the snapshot latch, bit 2: the GPIO latch

}  // namespace

bool IsScenario(const std::string& name) {
  return name == "default" || name == "button" || name == "none" || name == "failing";
}

bool InstallScenario(const std::string& name) {
  if (name == "default") gScenario = Scenario::Default;
  else if (name == "button") gScenario = Scenario::Button;
  else if (name == "none") gScenario = Scenario::None;
  else if (name == "failing") gScenario = Scenario::Failing;
  else return false;

  sim::Install(sim::CallLog::Off);  // a long watch keeps its memory flat
  gStart = std::chrono::steady_clock::now();
  switch (gScenario) {
    case Scenario::Default:
      // The simulated libraries' cameras, so that the tool and a host see the same.
      sim::AddDefaultCameras();
      break;
    case Scenario::Button:
      sim::AddDevice(sim::BridgeCamera(u"Button Camera"));
      break;
    case Scenario::None:
      break;
    case Scenario::Failing: {
      // The one camera listed (it stops answering once attached), then two whose probe fails:
      // one without an extension node, one that answers neither property set.
      sim::AddDevice(sim::BridgeCamera(u"Failing Camera"));
      sim::Device noUnit = sim::BridgeCamera(u"Camera Without Unit");
      noUnit.nodes.assign(noUnit.nodes.size(), noUnit.nodes[0]);
      sim::AddDevice(noUnit);
      sim::AddDevice(sim::BridgeCamera(u"Silent Camera", sim::Answers::Neither));
      break;
    }
  }
  return true;
}

void ScenarioBeforeRequest() {
  if (gScenario != Scenario::Button) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - gStart).count();
  if (seconds <= gPresses) return;
  gPresses = seconds;
  sim::TheWorld().devices[0].bridge.regs[kLatchRegister] |= 0x01;
}

void ScenarioAfterAttach() {
  if (gScenario == Scenario::Failing) sim::TheWorld().devices[0].gone = true;
}

void UninstallScenario() { sim::Uninstall(); }

}  // namespace harrowlens
