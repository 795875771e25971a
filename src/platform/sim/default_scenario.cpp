// The world of the simulated libraries, installed at load: a plain webcam and two bridge cameras,
// one answering each property set, so that a host can be tried without a camera. Also the entry
// points that only these libraries have: one lets a test watch what happens at unload, the others
// unplug and plug in a camera and press its buttons.
#include <atomic>

#include "platform/sim/sim.h"

#if defined(_WIN32)
#define HL_SIM_EXPORT
#else
#define HL_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace sim {
namespace {

using Report = void (*)(const char* call);

Report gReport = nullptr;
// Atomic: a host thread may still be inside an export while the process's exit runs AtUnload.
std::atomic<bool> gUnloading{false};
platform::Table gTable;

std::atomic<bool> gUsed{false};  // a COM call was made: the unload is reported

// At unload (and at exit, after the host's exit handlers): the objects the host never released
// are freed, and any later call is only reported. The world itself is never destroyed.
__attribute__((destructor)) void AtUnload() {
  if (gReport != nullptr && gUsed) gReport("unload");
  gUnloading = true;
  EmptyWorld();
}

platform::Hresult WatchedCoInitialize() {
  gUsed = true;
  if (gReport != nullptr) gReport("CoInitialize");
  return gUnloading ? platform::HR_FAIL : SimTable().coInitialize();
}

void WatchedCoUninitialize() {
  if (gReport != nullptr) gReport("CoUninitialize");
  if (!gUnloading) SimTable().coUninitialize();
}

void WatchedRelease(platform::Object* object) {
  if (gReport != nullptr) gReport("Release");
  if (!gUnloading) SimTable().release(object);
}

struct DefaultScenario {
  DefaultScenario() {
    Install(CallLog::Off);
    gTable = SimTable();
    gTable.coInitialize = WatchedCoInitialize;
    gTable.coUninitialize = WatchedCoUninitialize;
    gTable.release = WatchedRelease;
    platform::SetActive(&gTable);

    AddDefaultCameras();
  }
};

const DefaultScenario gDefaultScenario;

}  // namespace
}  // namespace sim

// Calls report(name) for every COM call and every release the library makes from now on, and
// report("unload") when the library is being unloaded.
extern "C" HL_SIM_EXPORT void HarrowlensioSimWatch(void (*report)(const char* call)) { sim::gReport = report; }

// A host's tests unplug a camera of this world and plug it in again, by friendly name (1 when a
// camera of that name left or came back), press its buttons (latches: 0x01 the snapshot button,
// 0x04 the GPIO input; 1 when a camera of that name is there), and read how many times a camera
// left or came back, as a system counts its device changes. The shipped libraries have none of these.
extern "C" HL_SIM_EXPORT int HarrowlensioSimLeave(const char* name) {
  try {
    return name != nullptr && sim::Leave(name) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" HL_SIM_EXPORT int HarrowlensioSimReturn(const char* name) {
  try {
    return name != nullptr && sim::Return(name) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" HL_SIM_EXPORT unsigned HarrowlensioSimDeviceChanges(void) { return sim::DeviceChanges(); }

extern "C" HL_SIM_EXPORT int HarrowlensioSimPress(const char* name, int latches) {
  try {
    return name != nullptr && sim::Press(name, static_cast<std::uint8_t>(latches & 0x05)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
