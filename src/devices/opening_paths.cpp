// The older opening paths: the capture-device open (EnumVideoDevice, InitControlForFilter, open,
// connect, close) and the filter attach with its release.
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/devices.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hl {

using platform::Hresult;

namespace {

// Opens a capture device found by its CLSID text, or attaches a filter the caller holds, and
// leaves the control and node in AttachState. ConnectCaptureDevice starts COM, drops the previous
// filter and topology, enumerates, then looks up node and control. Both routes store the control
// through KeepOpenedControl, so either replaces what the other obtained.
constexpr int CLSID_TEXT_SIZE = 260;

// The comparison is exact, letter case included.
bool ClsidMatches(platform::Object* bag, const char* clsidText) {
  const platform::Table& p = platform::Active();
  std::u16string value;
  if (p.readString(bag, "CLSID", &value) != platform::HR_OK) return false;
  char text[CLSID_TEXT_SIZE];
  // A value that does not fit with its terminator fails the conversion and does not match.
  if (p.wideToAnsi(value.c_str(), text, sizeof text) == 0) return false;
  return std::strcmp(text, clsidText) == 0;
}

}  // namespace

int EnumVideoDevice(const char* clsidText, platform::Object** filter) {
  const platform::Table& p = platform::Active();
  platform::Object* devEnum = nullptr;
  if (p.createSystemDeviceEnum(&devEnum) != platform::HR_OK) {
    std::printf("%s !\n", clsidText);
    std::fputs("can't CoCreateInstance\n", stdout);
    p.release(devEnum);
    return 0;
  }
  platform::Object* monikers = nullptr;
  Hresult status = p.createVideoInputEnum(devEnum, &monikers);
  p.release(devEnum);
  // An empty category answers HR_FALSE, a success code without an enumerator, so Failed would not
  // catch it.
  if (status != platform::HR_OK) {
    p.release(monikers);
    return 0;
  }
  p.reset(monikers);
  platform::Object* moniker = nullptr;
  while (p.next(monikers, &moniker) == platform::HR_OK) {
    platform::Object* bag = nullptr;
    if (platform::Failed(p.bindToStorage(moniker, &bag))) {
      p.release(moniker);
      continue;
    }
    if (ClsidMatches(bag, clsidText)) {
      // The result 1 means that the CLSID matched, not that the bind succeeded; OpenCaptureDevice
      // therefore tests the filter for null.
      p.bindToObject(moniker, filter);
      p.release(bag);
      p.release(moniker);
      p.release(monikers);
      return 1;
    }
    p.release(bag);
    p.release(moniker);
  }
  p.release(monikers);
  return 0;
}

int InitControlForFilter(platform::Object* filter, platform::Object** topology) {
  const platform::Table& p = platform::Active();
  AttachState.nodeId = NODE_ID_NONE;
  p.queryTopology(filter, topology);
  if (*topology == nullptr) return 0;
  // Starts at 0 so that a query that stores nothing skips the loop and nodeId stays NODE_ID_NONE.
  std::uint32_t count = 0;
  p.numNodes(*topology, &count);
  // Every node is visited: the last device-specific one wins, unlike FindExtensionNode.
  for (std::uint32_t node = 0; node < count; ++node) {
    platform::Guid type{};
    // With matches at nodes 1 and 3 of 4, nodeId ends as 3; FindExtensionNode would give 1.
    if (!platform::Failed(p.nodeType(*topology, node, &type)) && type == KSNODETYPE_DEV_SPECIFIC)
      AttachState.nodeId = node;
  }
  AttachState.pIKsControl = nullptr;
  platform::Object* control = nullptr;
  p.queryControl(filter, &control);
  // Runs before the null test, so a filter without a control still gives back the earlier one.
  KeepOpenedControl(control);
  if (control == nullptr) {
    std::fputs("Can not get pIKsControl !\n", stdout);
    return 0;
  }
  return 1;
}

int OpenCaptureDevice() {
  // Also nulls gVCBaseFilter, so the null test below cannot see the filter of an earlier open.
  ReleaseCaptureFilter();
  if (EnumVideoDevice(KS_PROXY_CLSID_TEXT, &gVCBaseFilter) == 0) {
    std::fputs("EnumVideoDevice fail !\n", stdout);
    return 0;
  }
  if (gVCBaseFilter == nullptr) {
    std::fputs("gVCBaseFilter = NULL !\n", stdout);
    return 0;
  }
  return InitControlForFilter(gVCBaseFilter, &gVCTopologyInfo);
}

int ConnectCaptureDevice() {
  ComInitialize();
  if (OpenCaptureDevice() == 0) {
    std::fputs("Can not fine device !\n", stdout);
    AttachState.attached = 0;
    return 0;
  }
  AttachState.attached = 1;
  return 1;
}

void CloseCaptureDevice() {
  // The interfaces must go before ComUninitialize, while COM is still up.
  ReleaseCaptureDevice();
  AttachState.attached = 0;
  ComUninitialize();
}

std::int32_t AttachFilter(platform::Object* filter) {
  const platform::Table& p = platform::Active();
  ComInitialize();
  platform::Object* control = nullptr;
  platform::Hresult status = p.queryControl(filter, &control);
  // Returning before KeepOpenedControl leaves the previous control current.
  if (platform::Failed(status)) return status;
  KeepOpenedControl(control);
  AttachState.attached = 1;

  platform::Object* topology = nullptr;
  if (platform::Failed(p.queryTopology(filter, &topology))) {
    ReleaseOpenedControl();
    AttachState.attached = 0;
    return 0;
  }
  if (platform::Failed(FindExtensionNode(topology, KSNODETYPE_DEV_SPECIFIC, &AttachState.nodeId))) {
    ReleaseOpenedControl();
    p.release(topology);
    AttachState.attached = 0;
    return 0;
  }
  p.release(topology);
  // Only whether the read succeeds matters; a failed read leaves the device current.
  std::uint8_t value = 0x00;
  return RegRead(REG_PROBE, value);
}

// Gives back the control whichever route obtained it; the capture filter, its topology and the COM
// count stay as they are.
void ReleaseAttachedControl() {
  ReleaseOpenedControl();
  AttachState.attached = 0;
}

}  // namespace hl
