// The Linux request path: the length kept per device and the errno table, behind a fake
// UVCIOC_CTRL_QUERY that keeps the driver's size rules (GET_LEN 2 bytes, GET_INFO 1, every other
// query exactly the control's length, unknown units ENOENT) but takes the lengths, the bytes
// and the errnos (EINTR among them) from the fuzzer. Every block is allocated at its exact size,
// so the address sanitizer sees a byte moved past it on either side.
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "platform/linux/xu_request.h"
#include "platform/sim/bridge.h"
#include "reliability/fuzz/fuzz_input.h"
#include "support/ks_header.h"

namespace {

using namespace platform::linux_uvc;

fuzz::Input* gIn = nullptr;
// The driver's own length of each control, per device (the fd names it), once it asked.
std::map<std::tuple<int, int, int>, std::uint16_t> gDriverLengths;

constexpr int kErrnos[] = {ENOENT, ENOBUFS, EBADRQC, EINVAL, EPIPE, EIO, EPROTO, EBUSY, EILSEQ, EREMOTE,
                           ERANGE, ETIMEDOUT, ENODEV, ESHUTDOWN, ENXIO, EACCES, EPERM, ENOMEM, EXDEV, EFAULT};

int FakeIoctl(int fd, unsigned long request, void* argument) {
  if (request != UVCIOC_CTRL_QUERY) return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  const std::uint8_t fate = gIn->Byte();
  if (fate % 8 == 1) return errno = EINTR, -1;  // a spent input answers 0: no endless signals
  if (fate % 8 == 2) return errno = kErrnos[gIn->Byte() % (sizeof kErrnos / sizeof kErrnos[0])], -1;
  if ((q->unit != 2 && q->unit != 5) || q->selector == 0) return errno = ENOENT, -1;
  const auto control = std::make_tuple(fd, q->unit, q->selector);
  auto known = gDriverLengths.find(control);
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    if (known == gDriverLengths.end())
      known = gDriverLengths.emplace(control, static_cast<std::uint16_t>(gIn->Byte() % 40)).first;
    std::uint16_t answer = known->second;
    if (fate % 8 == 3) answer = static_cast<std::uint16_t>(gIn->Byte() | gIn->Byte() << 8);  // a device that lies
    q->data[0] = static_cast<std::uint8_t>(answer);
    q->data[1] = static_cast<std::uint8_t>(answer >> 8);
    return 0;
  }
  if (known == gDriverLengths.end()) return errno = ENOENT, -1;  // the driver asks the length first
  if (q->size != known->second) return errno = ENOBUFS, -1;
  volatile std::uint8_t sum = 0;
  for (std::uint16_t i = 0; i < q->size; ++i) {
    if (q->query == UVC_GET_CUR) q->data[i] = gIn->Byte();
    else sum = sum + q->data[i];  // every byte the SET hands over is read
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  gIn = &in;
  gDriverLengths.clear();
  SetIoctlForTesting(FakeIoctl);
  SetRootsForTesting("/nonexistent", "/nonexistent");  // no device present: every kept length goes
  ForgetGoneDevices();

  const platform::Guid other = {0x12345678, 0x9ABC, 0xDEF0, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  const platform::Guid* sets[] = {&sim::XU_SET_PRIMARY, &sim::XU_SET_ALTERNATE, &other};
  Camera cameras[2];
  for (int c = 0; c < 2; ++c) {
    cameras[c].fd = c;
    cameras[c].device = DeviceKey{189, static_cast<unsigned>(c + 1)};
    cameras[c].entities = {Entity{VC_INPUT_TERMINAL, 1, 0x0201, {}},
                           Entity{VC_EXTENSION_UNIT, 5, 0, other},
                           Entity{VC_EXTENSION_UNIT, 2, 0, c == 0 ? sim::XU_SET_PRIMARY : sim::XU_SET_ALTERNATE}};
  }
  for (int calls = 1 + in.Byte() % 16; calls > 0 && !in.Empty(); --calls) {
    const std::uint8_t choice = in.Byte();
    Camera& camera = cameras[choice & 1];
    if ((choice & 0x0E) == 0x0E) {  // the same fd is another device now: replugged
      camera.device.minor += 2;
      gDriverLengths.clear();
      continue;
    }
    const std::uint32_t id = (choice & 0x10) ? in.Word() : in.Byte() % 26;
    const std::uint32_t flags = 0x10000000u | (in.Byte() % 4);
    const std::uint32_t node = in.Byte() % 4;
    const auto header = hltest::KsHeader(*sets[in.Byte() % 3], id, flags, node);
    const std::uint32_t length = in.Byte() % 48;
    std::unique_ptr<std::uint8_t[]> block(length != 0 ? new std::uint8_t[length] : nullptr);
    for (std::uint32_t i = 0; i < length; ++i) block[i] = in.Byte();
    std::uint32_t returned = 0xFFFFFFFF;
    const platform::Hresult hr = XuProperty(camera, header.data(), 32, block.get(), length, &returned);
    const bool get = (flags & 3) == 1, set = (flags & 3) == 2;
    // A length query (no block, GET or SET) answers the control's length; a short block is refused.
    if (hr == platform::HR_ERROR_MORE_DATA) fuzz::Require((get || set) && length == 0 && returned > 0);
    else if (platform::Failed(hr)) fuzz::Require(returned == 0);
    else fuzz::Require((get || set) && returned <= length && (set || returned > 0));
    fuzz::Require(KeptLengths() <= 64);
  }
  fuzz::Require(platform::Failed(StatusFromErrno(static_cast<int>(in.Word()))));
  SetIoctlForTesting(nullptr);
  SetRootsForTesting(nullptr, nullptr);
  return 0;
}
