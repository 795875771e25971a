// The world of the simulated libraries, installed at load: a plain webcam and two bridge cameras,
// one answering each property set, so that a host can be tried without a camera. Also the entry
// points that only these libraries have: one lets a test watch what happens at unload, the others
// unplug and plug in a camera and press its buttons.
#include <atomic>

#include "platform/life_hooks.h"
#include "platform/sim/sim.h"

#if defined(_WIN32)
#define HL_SIM_EXPORT
#else
#define HL_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace sim {
namespace {

using platform::HR_FAIL;
using platform::Hresult;
using platform::Object;
using Report = void (*)(const char* call);

Report gReport = nullptr;
platform::Table gTable;

std::atomic<bool> gUsed{false};  // a COM call was made: the unload is reported

platform::Hresult WatchedCoInitialize() {
  gUsed = true;
  if (gReport != nullptr) gReport("CoInitialize");
  return SimTable().coInitialize();
}

void WatchedCoUninitialize() {
  if (gReport != nullptr) gReport("CoUninitialize");
  SimTable().coUninitialize();
}

void WatchedRelease(platform::Object* object) {
  if (gReport != nullptr) gReport("Release");
  SimTable().release(object);
}

// After the unload the world is empty: the references the library still holds name freed
// objects, so every call fails without looking at them, and the COM calls are only reported.
Hresult CoInitializeRefused() {
  if (gReport != nullptr) gReport("CoInitialize");
  return HR_FAIL;
}
void CoUninitializeIgnored() {
  if (gReport != nullptr) gReport("CoUninitialize");
}
void ReleaseIgnored(Object*) {
  if (gReport != nullptr) gReport("Release");
}
template <typename... Args>
Hresult Refused(Args...) {
  return HR_FAIL;
}
template <typename... Args>
Hresult RefusedOut(Args..., Object** out) {
  *out = nullptr;
  return HR_FAIL;
}
Hresult ReadStringRefused(Object*, const char*, std::u16string* value) {
  value->clear();
  return HR_FAIL;
}
Hresult KsPropertyRefused(Object*, std::uint8_t*, std::uint32_t, void*, std::uint32_t, std::uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return HR_FAIL;
}
int WideToAnsiRefused(const char16_t*, char*, int) { return 0; }
void SleepIgnored(std::uint32_t) {}
void UnlockIgnored(Object*) {}

constexpr platform::Table kAfterUnload = {
    .coInitialize = CoInitializeRefused,
    .coUninitialize = CoUninitializeIgnored,
    .createSystemDeviceEnum = RefusedOut<>,
    .createVideoInputEnum = RefusedOut<Object*>,
    .reset = Refused<Object*>,
    .next = RefusedOut<Object*>,
    .bindToStorage = RefusedOut<Object*>,
    .readString = ReadStringRefused,
    .bindToObject = RefusedOut<Object*>,
    .queryControl = RefusedOut<Object*>,
    .queryTopology = RefusedOut<Object*>,
    .numNodes = Refused<Object*, std::uint32_t*>,
    .nodeType = Refused<Object*, std::uint32_t, platform::Guid*>,
    .ksProperty = KsPropertyRefused,
    .release = ReleaseIgnored,
    .wideToAnsi = WideToAnsiRefused,
    .sleep = SleepIgnored,
    .lockCamera = Refused<Object*, const char16_t*, std::uint32_t>,
    .unlockCamera = UnlockIgnored,
};

// Called by the library's unload path under its lock, so no host thread is inside a call: the
// objects the host never released are freed. The world itself is never destroyed.
void AtUnload() {
  if (gReport != nullptr && gUsed) gReport("unload");
  gTable = kAfterUnload;
  EmptyWorld();
}

struct DefaultScenario {
  DefaultScenario() {
    Install(CallLog::Off);
    gTable = SimTable();
    gTable.coInitialize = WatchedCoInitialize;
    gTable.coUninitialize = WatchedCoUninitialize;
    gTable.release = WatchedRelease;
    platform::SetActive(&gTable);
    platform::gLifeHooks.atUnload = AtUnload;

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
