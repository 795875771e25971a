// The --sim scenarios, built with the simulated platform's own fixtures.
#include "scenarios.h"

#include <chrono>

#include "arguments.h"
#include "platform/sim/sim.h"
#include "camera/camera.h"
#include "status_text.h"
#include "xu/registers.h"

namespace harrowlens {

namespace {

enum class Scenario { Default, Button, Replug, None, Failing, Stalled, Short, NoSensor, Closed };
constexpr std::pair<const char*, Scenario> kNames[] = {
    {"default", Scenario::Default}, {"button", Scenario::Button},   {"replug", Scenario::Replug},
    {"none", Scenario::None},       {"failing", Scenario::Failing}, {"stalled", Scenario::Stalled},
    {"short", Scenario::Short},     {"nosensor", Scenario::NoSensor}};
Scenario gScenario = Scenario::Default;
std::chrono::steady_clock::time_point gStart;
long long gPresses = 0;
long long gReplugDone = 0;  // the replug scenario's timeline is played up to this millisecond
const char kReplugCamera[] = "Replug Camera";

// Case is ignored, as in every name the tool takes, except in the node's path.
bool Parse(const std::string& name, Scenario* scenario, std::string* node) {
  if (Lower(name.substr(0, 7)) == "closed:" && name.size() > 7) {
    *scenario = Scenario::Closed;
    *node = name.substr(7);
    return true;
  }
  for (auto [text, value] : kNames)
    if (Lower(name) == text) {
      *scenario = value;
      return true;
    }
  return false;
}

// The replug scenario's camera from the last call to now, step by step on a quarter-second grid:
// its snapshot button pressed every half second, and in every two seconds the camera unplugged
// from 0.75 s to 1.25 s, so that the press at 1 s reaches nobody.
void PlayReplug() {
  constexpr long long kStep = 250, kCycle = 2000, kLeaves = 750, kReturns = 1250, kPressEvery = 500;
  const long long now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gStart).count();
  for (long long t = (gReplugDone / kStep + 1) * kStep; t <= now; t += kStep) {
    if (t % kCycle == kLeaves) sim::Leave(kReplugCamera);
    else if (t % kCycle == kReturns) sim::Return(kReplugCamera);
    else if (t % kPressEvery == 0) sim::Press(kReplugCamera, hl::LATCH_SNAPSHOT);
  }
  gReplugDone = now;
}

// The simulated devices' paths, in the build platform's form but where no real device is.
std::u16string PathOf(std::size_t device) {
#if defined(_WIN32)
  return u"\\\\?\\sim#video" + std::u16string(1, static_cast<char16_t>(u'0' + device));
#else
  return u"/sim/video" + std::u16string(1, static_cast<char16_t>(u'0' + 2 * device));
#endif
}

}  // namespace

std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (auto [name, scenario] : kNames) names.push_back(name);
  names.push_back("closed:");
  return names;
}

std::string ScenarioList() {
  std::vector<std::string> names = ScenarioNames();
  names.back() += "NODE";
  return Listed(names);
}

bool IsScenario(const std::string& name) {
  Scenario scenario;
  std::string node;
  return Parse(name, &scenario, &node);
}

bool InstallScenario(const std::string& name) {
  std::string node;
  if (!Parse(name, &gScenario, &node)) return false;

  sim::Install(sim::CallLog::Off);  // a long watch keeps its memory flat
  gStart = std::chrono::steady_clock::now();
  switch (gScenario) {
    case Scenario::Default:
    case Scenario::Short:
      // The simulated libraries' cameras, so that the tool and a host see the same.
      sim::AddDefaultCameras();
      break;
    case Scenario::Button:
      sim::AddDevice(sim::BridgeCamera(u"Button Camera"));
      break;
    case Scenario::Replug:
      sim::AddDevice(sim::BridgeCamera(u"Replug Camera"));
      gReplugDone = 0;
      break;
    case Scenario::None:
      break;
    case Scenario::Failing: {
      // The one camera listed (it stops answering once attached), then three whose probe fails:
      // one without an extension node, one that answers neither property set, one held by
      // another program.
      sim::AddDevice(sim::BridgeCamera(u"Failing Camera"));
      sim::Device noUnit = sim::BridgeCamera(u"Camera Without Unit");
      noUnit.nodes.assign(noUnit.nodes.size(), noUnit.nodes[0]);
      sim::AddDevice(noUnit);
      sim::AddDevice(sim::BridgeCamera(u"Silent Camera", sim::Answers::Neither));
      sim::Device busy = sim::BridgeCamera(u"Busy Camera");
      busy.bindStatus = HR_ERROR_BUSY;
      sim::AddDevice(busy);
      break;
    }
    case Scenario::Stalled: {
      // The first camera's probe gets no answer, so the second is listed first.
      sim::Device first = sim::BridgeCamera(u"First Camera");
      first.stalledStatus = platform::HR_ERROR_SEM_TIMEOUT;
      first.bridge.regs[0xB04D] = 7;
      sim::AddDevice(first);
      sim::Device second = sim::BridgeCamera(u"Second Camera");
      second.bridge.regs[0xB04D] = 2;
      sim::AddDevice(second);
      break;
    }
    case Scenario::NoSensor: {
      // A board on the bench without its image sensor, whose I2C transfers end in an error,
      // beside a whole camera whose name holds the first one's.
      sim::Device bare = sim::BridgeCamera(u"Bridge Camera");
      bare.bridge.sensor.clear();
      bare.bridge.i2cStatusAfterTransfer = hl::BUS_STATUS_DONE | hl::BUS_STATUS_ERROR;
      sim::AddDevice(bare);
      sim::AddDevice(sim::BridgeCamera(u"Bridge Camera HD"));
      break;
    }
    case Scenario::Closed: {
      // A node this user may not open (the given file stands in for it), then a camera.
      sim::Device closed = sim::BridgeCamera(u"Closed Camera");
      closed.bindStatus = HR_ACCESSDENIED;
      sim::AddDevice(closed);
      sim::AddDevice(sim::BridgeCamera(u"Open Camera"));
      break;
    }
  }
  auto& devices = sim::TheWorld().devices;
  for (std::size_t i = 0; i < devices.size(); ++i) devices[i].devicePath = PathOf(i);
  if (gScenario == Scenario::Closed) devices[0].devicePath.assign(node.begin(), node.end());
  return true;
}

void ScenarioBeforeRequest() {
  if (gScenario == Scenario::Replug) PlayReplug();
  if (gScenario != Scenario::Button) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - gStart).count();
  if (seconds <= gPresses) return;
  gPresses = seconds;
  sim::TheWorld().devices[0].bridge.regs[hl::REG_LATCH_STATUS] |= hl::LATCH_SNAPSHOT;
}

void ScenarioTick() {
  if (gScenario == Scenario::Replug) PlayReplug();
}

void ScenarioAfterAttach() {
  if (gScenario == Scenario::Failing) sim::TheWorld().devices[0].gone = true;
  // Every reply from now on fills two bytes of the four asked: what the rest holds is stale.
  if (gScenario == Scenario::Short) sim::Inject(sim::ReportBytes(sim::RequestKind::Get, 2).FromThenOn());
}

void UninstallScenario() { sim::Uninstall(); }

}  // namespace harrowlens
