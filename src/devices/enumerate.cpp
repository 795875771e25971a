// GetQRXUVCDevCount and the probe of each device: forget the old list, walk the video-capture
// devices, list those that carry the bridge and attach the first.
#include "devices/devices.h"
#include "log/log.h"
#include "xu/attach_state.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hl {

using platform::Failed;
using platform::Hresult;

Hresult ReadFriendlyName(platform::Object* moniker, std::u16string& name, std::u16string& devicePath) {
  const platform::Table& p = platform::Active();
  platform::Object* bag = nullptr;
  Hresult status = p.bindToStorage(moniker, &bag);
  if (Failed(status)) return status;
  // A value that is not a string fails the read, like a name that cannot be read.
  status = p.readString(bag, "FriendlyName", &name);
  // The path names the camera's lock; a device without one is probed all the same.
  if (!Failed(status)) p.readString(bag, "DevicePath", &devicePath);
  p.release(bag);
  return status;
}

Hresult InitControlForDeviceEx(platform::Object* filter, DevRecord& record) {
  const platform::Table& p = platform::Active();
  ComInitialize();
  platform::Object* control = nullptr;
  Hresult status = p.queryControl(filter, &control);
  if (Failed(status)) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "1 11   fails");
    return status;
  }
  platform::Object* topology = nullptr;
  status = p.queryTopology(filter, &topology);
  if (Failed(status)) {
    p.release(control);
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "2 22   fails");
    return status;
  }
  status = FindExtensionNode(topology, KSNODETYPE_DEV_SPECIFIC, &AttachState.nodeId);
  if (Failed(status)) {
    p.release(control);
    p.release(topology);
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "3 33   fails");
    return status;
  }
  p.release(topology);
  record.control = control;
  return status;
}

namespace {

// The register read that tells a bridge, its setup write and the classification of its unit,
// held as one operation on the current device: 1 when the read succeeded.
int ProbeBridge(DevRecord& record) {
  CameraHold hold;
  std::uint8_t value = 0x00;
  if (RegRead(REG_PROBE, value) == 0) return 0;
  RegWrite(REG_PROBE_SETUP, 0x24);

  record.xuKind = XU_KIND_BASIC;
  std::uint32_t length = 0;
  if (XuQueryLength(XU_CTRL_BLOCK, &length) == 1) {
    if (length == 4) record.xuKind = XU_KIND_SHORT_BLOCK;
    if (length == 36) record.xuKind = XU_KIND_LONG_BLOCK;
  }
  return 1;
}

}  // namespace

Hresult GetQuorvexUVCControl(platform::Object* moniker, DevRecord& record) {
  const platform::Table& p = platform::Active();
  Hresult status = ReadFriendlyName(moniker, record.name, record.devicePath);
  if (Failed(status)) return status;

  platform::Object* filter = nullptr;
  if (Failed(p.bindToObject(moniker, &filter))) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "BindToObject 11 fails");
    return 1;
  }
  if (InitControlForDeviceEx(filter, record) != 0) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "InitControlForDeviceEx fails");
    // A positive status of the node count leaves the control held; the record is dropped, so
    // it would be lost.
    p.release(record.control);
    record.control = nullptr;
    p.release(filter);
    return 1;
  }

  AttachState.pIKsControl = record.control;
  AttachState.devicePath = record.devicePath.c_str();
  AttachState.attached = 1;
  if (ProbeBridge(record) == 0) {
    // The control stays held and current: pIKsControl keeps pointing at it.
    KeepStrayControl(record.control, record.devicePath);
    record.control = nullptr;
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "no qrx");
    p.release(filter);
    return 1;
  }
  p.release(filter);
  return 0;
}

int GetQRXUVCDevCount() {
  const platform::Table& p = platform::Active();
  DetachUVCDeviceALL();
  ComInitialize();
  LogSetLevel(LOG_LEVEL_DEBUG);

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
