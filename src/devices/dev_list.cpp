// DevList and its append, which keeps the list whole and the control reference held when
// memory runs out.
#include "devices/dev_list.h"

#include <new>

#include "devices/com_init.h"
#include "devices/friendly_name.h"
#include "xu/attach_state.h"

namespace hl {

std::vector<DevRecord> DevList;

namespace {
// The control of a probed device whose record could not be appended. pIKsControl points at it
// after the probe, so it is neither dropped nor released until the next detach.
platform::Object* gUnlistedControl = nullptr;
}  // namespace

int AppendDevRecord(const DevRecord& record) {
  try {
    DevList.push_back(record);  // strong guarantee: on failure the list is unchanged
    return 1;
  } catch (const std::bad_alloc&) {
    // The probe just made record.control current, so an earlier unlisted control is no longer
    // pointed at and can go.
    if (gUnlistedControl != nullptr && gUnlistedControl != AttachState.pIKsControl)
      platform::Active().release(gUnlistedControl);
    gUnlistedControl = record.control;
    return 0;
  }
}

void ReleaseUnlistedControl() {
  if (gUnlistedControl == nullptr) return;
  platform::Active().release(gUnlistedControl);
  gUnlistedControl = nullptr;
}

void ResetDevicesForTesting() {
  std::vector<DevRecord>().swap(DevList);  // no capacity either, as at load
  gUnlistedControl = nullptr;
  ResetFriendlyNamesForTesting();
  ResetComCountForTesting();
}

}  // namespace hl
