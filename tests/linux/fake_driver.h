// A fake uvcvideo for the Linux backend's extension-unit requests, installed in place of ioctl:
// unit 2 has controls 4 and 24 of `length` bytes each (4 unless a test says otherwise), which
// hold what was last SET (control 4 starts as 11 22 33 44); any other unit or selector is unknown
// (ENOENT), a size other than the control's is refused (ENOBUFS), as the driver does. Every query
// is recorded with the bytes a SET sends; failWith makes every query fail with that errno
// (ENODEV: the camera is unplugged); interruptions cuts that many calls short first (EINTR).
#pragma once

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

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
  std::vector<std::uint8_t> sent;  // SET_CUR: the bytes that went out
};
inline std::vector<Query> queries;
inline int failWith = 0;
inline int interruptions = 0;
inline std::uint16_t length = kLength;
inline std::map<std::uint8_t, std::vector<std::uint8_t>> values;

inline int Ioctl(int, unsigned long request, void* argument) {
  if (request != UVCIOC_CTRL_QUERY) return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  if (interruptions > 0) return --interruptions, errno = EINTR, -1;
  queries.push_back({q->unit, q->selector, q->query, q->size, {}});
  if (q->query == UVC_SET_CUR) queries.back().sent.assign(q->data, q->data + q->size);
  if (failWith != 0) return errno = failWith, -1;
  auto control = values.find(q->selector);
  if (q->unit != kUnit || control == values.end()) return errno = ENOENT, -1;
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    q->data[0] = static_cast<std::uint8_t>(length);
    q->data[1] = static_cast<std::uint8_t>(length >> 8);
    return 0;
  }
  if (q->size != length) return errno = ENOBUFS, -1;
  control->second.resize(length);
  if (q->query == UVC_GET_CUR) std::memcpy(q->data, control->second.data(), length);
  else if (q->query == UVC_SET_CUR) std::memcpy(control->second.data(), q->data, length);
  else return errno = EINVAL, -1;
  return 0;
}

// The kept control lengths are the process's: a device folder without devices forgets them all.
inline void ForgetEveryLength() {
  platform::linux_uvc::SetRootsForTesting("/nonexistent", "/nonexistent");
  platform::linux_uvc::ForgetGoneDevices();
  platform::linux_uvc::SetRootsForTesting(nullptr, nullptr);
}

// The driver as a camera leaves it at bind, answering the backend's requests.
inline void Install() {
  ForgetEveryLength();
  queries.clear();
  failWith = 0;
  interruptions = 0;
  length = kLength;
  values = {{4, {0x11, 0x22, 0x33, 0x44}}, {24, {0, 0, 0, 0}}};
  platform::linux_uvc::SetIoctlForTesting(Ioctl);
}

inline void Uninstall() {
  platform::linux_uvc::SetIoctlForTesting(nullptr);
  ForgetEveryLength();
}

}  // namespace fake_driver
