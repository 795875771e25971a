// A fake uvcvideo for the Linux backend's extension-unit requests, installed in place of ioctl:
// unit 2 has controls 4 and 24 of 4 bytes each, which hold what was last SET (control 4 starts as
// 11 22 33 44); any other unit or selector is unknown (ENOENT), a size other than the control's
// is refused (ENOBUFS), as the driver does. Every query is recorded; failWith makes every query
// fail with that errno (ENODEV: the camera is unplugged).
#pragma once

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/linux/xu_request.h"

namespace fake_driver {

constexpr std::uint8_t kUnit = 2;
constexpr std::uint16_t kLength = 4;

struct Query {
  std::uint8_t unit, selector, query;
  std::uint16_t size;
};
inline std::vector<Query> queries;
inline int failWith = 0;
inline std::map<std::uint8_t, std::array<std::uint8_t, kLength>> values;

inline int Ioctl(int, unsigned long request, void* argument) {
  if (request != UVCIOC_CTRL_QUERY) return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  queries.push_back({q->unit, q->selector, q->query, q->size});
  if (failWith != 0) return errno = failWith, -1;
  auto control = values.find(q->selector);
  if (q->unit != kUnit || control == values.end()) return errno = ENOENT, -1;
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    q->data[0] = kLength;
    q->data[1] = 0;
    return 0;
  }
  if (q->size != kLength) return errno = ENOBUFS, -1;
  if (q->query == UVC_GET_CUR) std::memcpy(q->data, control->second.data(), kLength);
  else if (q->query == UVC_SET_CUR) std::memcpy(control->second.data(), q->data, kLength);
  else return errno = EINVAL, -1;
  return 0;
}

// The driver as a camera leaves it at bind, answering the backend's requests.
inline void Install() {
  queries.clear();
  failWith = 0;
  values = {{4, {0x11, 0x22, 0x33, 0x44}}, {24, {}}};
  platform::linux_uvc::SetIoctlForTesting(Ioctl);
}

inline void Uninstall() { platform::linux_uvc::SetIoctlForTesting(nullptr); }

}  // namespace fake_driver
