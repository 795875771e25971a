// Every reference the library keeps between calls, and the one place that releases them.
//
// Who owns which, and when it goes:
// - DevList[i].control: the list's, from the append until DetachUVCDeviceALL (and so the next
//   enumeration) releases it.
// - gStrayControl: a probed device's control that no record holds, because its append ran out
//   of memory or its register probe failed ("no qrx"); pIKsControl points at it after the probe,
//   so requests still reach it. At most one: the next stray control replaces it (pIKsControl has
//   moved on by then), and DetachUVCDeviceALL releases it. Its device path is kept beside it.
// - gOpenedControl: the one obtained by ConnectCaptureDevice or AttachFilter; it goes when either
//   obtains another (COM may answer the same pointer with one more reference, which is still one
//   more to give back), at CloseCaptureDevice and at ReleaseAttachedControl.
// - gVCBaseFilter, gVCTopologyInfo: the capture-device open's; they go at the next open and at
//   CloseCaptureDevice.
// AttachState.pIKsControl only borrows one of these: nothing is ever released through it. Its
// devicePath borrows the path of the same record (a listed one's, the stray one's; none for the
// opening paths' control, which came without a moniker's property bag).
#include <new>

#include "devices/devices.h"
#include "platform/never_destroyed.h"
#include "xu/attach_state.h"

namespace hl {
namespace {
constinit platform::NeverDestroyed<std::vector<DevRecord>> gDevList;
}

std::vector<DevRecord>& DevList = gDevList.value;
platform::Object* gVCBaseFilter = nullptr;
platform::Object* gVCTopologyInfo = nullptr;

namespace {

platform::Object* gStrayControl = nullptr;
platform::NeverDestroyed<std::u16string> gStrayPath;  // not constinit: clang has no constexpr string
platform::Object* gOpenedControl = nullptr;

void Release(platform::Object*& reference) {
  if (reference == nullptr) return;
  platform::Active().release(reference);
  reference = nullptr;
}

}  // namespace

int AppendDevRecord(DevRecord& record) {
  try {
    DevList.push_back(record);  // strong guarantee: on failure the list is unchanged
    return 1;
  } catch (const std::bad_alloc&) {
    KeepStrayControl(record.control, record.devicePath);
    return 0;
  }
}

void KeepStrayControl(platform::Object* control, std::u16string& path) {
  Release(gStrayControl);
  gStrayControl = control;
  gStrayPath.value.swap(path);  // no allocation, so nothing can fail here
  path.clear();
  if (AttachState.pIKsControl == control) AttachState.devicePath = gStrayPath.value.c_str();
}

void KeepOpenedControl(platform::Object* control) {
  Release(gOpenedControl);
  gOpenedControl = control;
  AttachState.pIKsControl = control;
  AttachState.devicePath = nullptr;
}

void ReleaseOpenedControl() {
  Release(gOpenedControl);
  AttachState.pIKsControl = nullptr;
  AttachState.devicePath = nullptr;
}

void ReleaseCaptureFilter() {
  Release(gVCBaseFilter);
  Release(gVCTopologyInfo);
}

void ReleaseCaptureDevice() {
  Release(gVCBaseFilter);
  ReleaseOpenedControl();
  Release(gVCTopologyInfo);
}

void ReleaseListedControls() {
  for (DevRecord& record : DevList) Release(record.control);
  DevList.clear();
  Release(gStrayControl);
}

void FreeDevListAtUnload() {
  std::vector<DevRecord>().swap(DevList);
  std::u16string().swap(gStrayPath.value);
}

#if defined(HARROWLENSIO_TESTING)
void ResetDevicesForTesting() {
  std::vector<DevRecord>().swap(DevList);  // no capacity either, as at load
  gVCBaseFilter = gVCTopologyInfo = gStrayControl = gOpenedControl = nullptr;
  std::u16string().swap(gStrayPath.value);
  ResetFriendlyNamesForTesting();
  ResetComCountForTesting();
}
#endif

}  // namespace hl
