// GetQRXUVCDevCount: forget the old list, walk the video-capture devices, list those that
// answer the probe and attach the first.
#include "devices/enumerate.h"

#include "devices/attach.h"
#include "devices/com_init.h"
#include "devices/devices.h"
#include "devices/probe.h"
#include "log/log.h"
#include "xu/attach_state.h"

namespace hl {

int GetQRXUVCDevCount() {
  const platform::Table& p = platform::Active();
  DetachUVCDeviceALL();
  ComInitialize();
  LogSetLevel(3);

  platform::Object* devEnum = nullptr;
  if (platform::Failed(p.createSystemDeviceEnum(&devEnum))) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "CoCreateInstance fails");
    return 0;
  }
  platform::Object* monikers = nullptr;
  platform::Hresult status = p.createVideoInputEnum(devEnum, &monikers);
  p.release(devEnum);
  // S_FALSE, an empty category, ends here too.
  if (status != platform::HR_OK) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "CreateClassEnumerator fails");
    return 0;
  }

  int listed = 0;
  std::int32_t visited = 0;
  p.reset(monikers);
  platform::Object* moniker = nullptr;
  while (p.next(monikers, &moniker) == platform::HR_OK) {
    DevRecord record;
    AttachState.xuVariant = XU_VARIANT_UNLEARNED;
    AttachState.nodeId = NODE_ID_NONE;
    if (GetQuorvexUVCControl(moniker, record) == 0) {
      record.enumIndex = visited;
      record.xuVariant = AttachState.xuVariant;
      record.nodeId = AttachState.nodeId;
      // Counted only once listed, so the result always equals the list's count.
      listed += AppendDevRecord(record);
    }
    ++visited;
    p.release(moniker);
  }
  p.release(monikers);

  if (listed > 0) AttachUVCDeviceByIndex(0);
  return listed;
}

}  // namespace hl
