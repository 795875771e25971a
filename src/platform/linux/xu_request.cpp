// Extension-unit property requests over UVCIOC_CTRL_QUERY, with the per-device length cache and
// the errno table.
#include "platform/linux/xu_request.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <new>

#include "platform/node_header.h"

namespace platform::linux_uvc {
namespace {

struct ErrnoStatus {
  int error;
  Hresult status;
};

// What the driver's errno means, as the Windows error that says the same. The camera's
// request-error code arrives as EBUSY (1 not ready), EILSEQ (2 wrong state), EREMOTE (3 power),
// ERANGE (4 out of range), EIO (5-7), EINVAL (8) or EPIPE (any other stall).
constexpr ErrnoStatus kErrnoTable[] = {
    {ENOENT, HR_ERROR_NOT_FOUND},        // ERROR_NOT_FOUND: unit or selector unknown to the driver
    {ENOBUFS, HresultFromWin32(122)},    // ERROR_INSUFFICIENT_BUFFER: size differs from the control's
    {EBADRQC, HresultFromWin32(50)},     // ERROR_NOT_SUPPORTED: the control does not go that way
    {ENOTTY, HresultFromWin32(50)},      // ERROR_NOT_SUPPORTED: not a uvcvideo capture node
    {EINVAL, HresultFromWin32(87)},      // ERROR_INVALID_PARAMETER: also request-error code 8
    {EPIPE, HresultFromWin32(31)},       // ERROR_GEN_FAILURE: a stall without a known cause
    {EIO, HresultFromWin32(1117)},       // ERROR_IO_DEVICE
    {EPROTO, HresultFromWin32(1117)},    // ERROR_IO_DEVICE: a broken transfer
    {EBUSY, HresultFromWin32(170)},      // ERROR_BUSY: not ready, or the node is held
    {EILSEQ, HresultFromWin32(5023)},    // ERROR_INVALID_STATE: the control is in the wrong state
    {EREMOTE, HresultFromWin32(21)},     // ERROR_NOT_READY: the power state forbids it
    {ERANGE, HresultFromWin32(13)},      // ERROR_INVALID_DATA: a value out of range
    {ETIMEDOUT, HresultFromWin32(121)},  // ERROR_SEM_TIMEOUT: the camera did not answer in 5 s
    {ENODEV, HresultFromWin32(1167)},    // ERROR_DEVICE_NOT_CONNECTED: unplugged
    {ESHUTDOWN, HresultFromWin32(1167)}, // ERROR_DEVICE_NOT_CONNECTED: unplugged mid-request
    {ENXIO, HresultFromWin32(1167)},     // ERROR_DEVICE_NOT_CONNECTED: the node has no device
    {EACCES, HresultFromWin32(5)},       // E_ACCESSDENIED: no permission on the node
    {EPERM, HresultFromWin32(5)},        // E_ACCESSDENIED
    {ENOMEM, HR_OUTOFMEMORY},
};

int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

constinit IoctlFunction gIoctl = SystemIoctl;

// The control lengths that devices have told, kept across enumerations while each device stays
// plugged: every enumeration reopens the nodes, and a length query costs a USB request. Plain
// and constant-initialised, so that exit destroys nothing; a full table keeps no more (the
// request then asks again). Guarded by the library's lock, as every backend call is.
struct KeptLength {
  DeviceKey device;
  std::uint8_t unit, selector;
  std::uint16_t length;  // 0: a free row
};
constinit KeptLength gLengths[64] = {};

bool Same(const DeviceKey& a, const DeviceKey& b) { return a.major == b.major && a.minor == b.minor; }

KeptLength* Kept(const DeviceKey& device, std::uint8_t unit, std::uint8_t selector) {
  for (KeptLength& row : gLengths)
    if (row.length != 0 && Same(row.device, device) && row.unit == unit && row.selector == selector) return &row;
  return nullptr;
}

void Keep(const DeviceKey& device, std::uint8_t unit, std::uint8_t selector, std::uint16_t length) {
  if (device.major == 0 && device.minor == 0) return;  // a device sysfs did not name: asked each time
  for (KeptLength& row : gLengths)
    if (row.length == 0) {
      row = KeptLength{device, unit, selector, length};
      return;
    }
}

void ForgetDevice(const DeviceKey& device) {
  for (KeptLength& row : gLengths)
    if (Same(row.device, device)) row.length = 0;
}

Hresult Query(const Camera& camera, std::uint8_t unit, std::uint8_t selector, std::uint8_t query, std::uint16_t size,
              std::uint8_t* data) {
  uvc_xu_control_query q{unit, selector, query, size, data};
  if (DriverIoctl(camera.fd, UVCIOC_CTRL_QUERY, &q) == 0) return HR_OK;
  const int error = errno;
  // Gone: what it told no longer holds. A size the driver refuses: the length kept is stale.
  if (error == ENODEV || error == ESHUTDOWN) ForgetDevice(camera.device);
  if (error == ENOBUFS && query != UVC_GET_LEN)
    if (KeptLength* row = Kept(camera.device, unit, selector)) row->length = 0;
  return StatusFromErrno(error);
}

// The control's length: kept for the device, else one UVC_GET_LEN. A length of 0 is no control.
Hresult ControlLength(const Camera& camera, std::uint8_t unit, std::uint8_t selector, std::uint16_t* length) {
  if (const KeptLength* row = Kept(camera.device, unit, selector)) {
    *length = row->length;
    return HR_OK;
  }
  std::uint8_t answer[2] = {};
  Hresult hr = Query(camera, unit, selector, UVC_GET_LEN, sizeof answer, answer);
  if (Failed(hr)) return hr;
  *length = static_cast<std::uint16_t>(answer[0] | (answer[1] << 8));
  if (*length == 0) return HR_ERROR_NOT_FOUND;
  Keep(camera.device, unit, selector, *length);
  return HR_OK;
}

}  // namespace

Hresult StatusFromErrno(int error) {
  for (const ErrnoStatus& row : kErrnoTable)
    if (row.error == error) return row.status;
  return HR_FAIL;
}

Hresult XuProperty(Camera& camera, const std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (header == nullptr || bytesReturned == nullptr) return HR_POINTER;
  *bytesReturned = 0;
  if (headerLength < 32 || (data == nullptr && dataLength != 0)) return HR_ERROR_INVALID_PARAMETER;
  const NodeHeader h = DecodeNodeHeader(header);
  const bool get = h.IsGet();
  if (get == h.IsSet()) return HR_ERROR_INVALID_PARAMETER;
  if (h.nodeId >= camera.entities.size()) return HR_ERROR_NOT_FOUND;
  const Entity& entity = camera.entities[h.nodeId];
  if (entity.subtype != VC_EXTENSION_UNIT || !(h.set == entity.guid)) return HR_ERROR_SET_NOT_FOUND;
  if (h.id == 0 || h.id > 0xFF) return HR_ERROR_NOT_FOUND;

  const auto selector = static_cast<std::uint8_t>(h.id);
  std::uint16_t length = 0;
  Hresult hr = ControlLength(camera, entity.id, selector, &length);
  if (Failed(hr)) return hr;
  if (dataLength == 0) {
    *bytesReturned = length;
    return HR_ERROR_MORE_DATA;
  }
  // As kernel streaming checks a property's minimum data size: a shorter block moves nothing,
  // a longer one moves exactly the control's length, which is all the driver takes.
  if (dataLength < length) return HR_ERROR_INSUFFICIENT_BUFFER;
  hr = Query(camera, entity.id, selector, get ? UVC_GET_CUR : UVC_SET_CUR, length, static_cast<std::uint8_t*>(data));
  if (get && !Failed(hr)) *bytesReturned = length;
  return hr;
}

int DriverIoctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = gIoctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

void ForgetGoneDevices() {
  DeviceKey present{};  // a device whose rows follow each other is looked up once
  for (KeptLength& row : gLengths) {
    if (row.length == 0 || Same(row.device, present)) continue;
    if (DevicePresent(row.device)) present = row.device;
    else ForgetDevice(row.device);
  }
}

std::size_t KeptLengths() {
  std::size_t n = 0;
  for (const KeptLength& row : gLengths) n += row.length != 0;
  return n;
}

void SetIoctlForTesting(IoctlFunction function) { gIoctl = function != nullptr ? function : SystemIoctl; }

}  // namespace platform::linux_uvc
