// The emulated camera's video stream: probe and commit negotiation, pacing and payloads.
#include "uvc_stream.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "camera_layout.h"

namespace vm {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t SET_CUR = 0x01, GET_CUR = 0x81, GET_MIN = 0x82, GET_MAX = 0x83, GET_LEN = 0x85,
                       GET_INFO = 0x86, GET_DEF = 0x87;
constexpr std::uint8_t VS_PROBE_CONTROL = 1, VS_COMMIT_CONTROL = 2;
// The payload header's bmHeaderInfo bits.
constexpr std::uint8_t UVC_STREAM_FID = 0x01, UVC_STREAM_EOF = 0x02, UVC_STREAM_EOH = 0x80;

constexpr std::size_t kControlSize = 34;       // the streaming controls of UVC 1.1
constexpr std::uint32_t kMaxPayload = 16384;  // 32 bulk packets: one transfer the driver submits
constexpr std::uint8_t kHeaderSize = 2;        // no presentation time, no clock reference

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Set32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// What the camera makes of a probe or commit the host asks for: its one format, frame and
// interval, and the sizes the host must not exceed. The host's hint is kept.
Bytes Negotiate(const Bytes& asked) {
  Bytes b(kControlSize, 0);
  std::copy_n(asked.begin(), std::min<std::size_t>(asked.size(), 2), b.begin());  // bmHint
  b[2] = 1;                                                                          // bFormatIndex
  b[3] = 1;                                                                          // bFrameIndex
  Set32(b, 4, kFrameInterval);
  Set32(b, 18, kFrameBytes);    // dwMaxVideoFrameSize
  Set32(b, 22, kMaxPayload);    // dwMaxPayloadTransferSize
  Set32(b, 26, 48000000);       // dwClockFrequency, as the VideoControl header says
  b[30] = 0x03;                 // bmFramingInfo: FID toggles, EOF marks a frame's end
  return b;
}

void StartStream(Stream& s, std::string* event) {
  if (s.offset != 0) {  // a frame cut short by the last stop is not finished
    ++s.frame;
    s.offset = 0;
  }
  s.on = true;
  s.interval = static_cast<std::int64_t>(Get32(s.commit, 4)) * 100;
  s.maxPayload = Get32(s.commit, 22);
  s.frameDue = MonotonicNs();
  s.framesSent = s.unlinked = s.late = 0;
  *event = "stream on: format " + std::to_string(s.commit[2]) + " frame " + std::to_string(s.commit[3]) + " " +
           std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight) + ", interval " +
           std::to_string(Get32(s.commit, 4)) + ", payload " + std::to_string(s.maxPayload) + ", from frame " +
           std::to_string(s.frame);
}

}  // namespace

Stream NewStream() {
  Stream s;
  s.probe = s.commit = Negotiate({});
  return s;
}

std::int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool StreamControl(Stream& s, std::uint8_t request, std::uint8_t selector, const Bytes& in, Bytes* out,
                   std::string* event) {
  if (selector != VS_PROBE_CONTROL && selector != VS_COMMIT_CONTROL) return false;
  Bytes& control = selector == VS_PROBE_CONTROL ? s.probe : s.commit;
  switch (request) {
    case SET_CUR:
      if (in.size() != kControlSize) return false;
      control = Negotiate(in);
      if (selector == VS_COMMIT_CONTROL) StartStream(s, event);
      return true;
    case GET_CUR:
      *out = control;
      return true;
    case GET_MIN:
    case GET_MAX:
    case GET_DEF:
      if (selector != VS_PROBE_CONTROL) return false;
      *out = Negotiate({});
      return true;
    case GET_LEN:
      *out = {kControlSize, 0};
      return true;
    case GET_INFO:
      *out = {0x03};  // GET and SET
      return true;
    default:
      return false;
  }
}

void StopStream(Stream& s, const char* why, std::string* event) {
  if (!s.on) return;
  s.on = false;
  *event = std::string("stream off (") + why + ") after " + std::to_string(s.framesSent) + " frames, " +
           std::to_string(s.unlinked) + " transfers unlinked, " + std::to_string(s.late) + " times late";
}

std::int64_t NextPayloadIn(const Stream& s, std::int64_t now) {
  if (!s.on || s.pending.empty()) return -1;
  if (s.offset != 0) return 0;  // the rest of a frame goes out as fast as the host asks
  return std::max<std::int64_t>(0, s.frameDue - now);
}

bool TakePayload(Stream& s, std::int64_t now, InTransfer* transfer, Bytes* payload) {
  if (NextPayloadIn(s, now) != 0) return false;
  *transfer = s.pending.front();
  s.pending.pop_front();
  const std::uint32_t room = std::min(s.maxPayload, transfer->length) - kHeaderSize;
  const std::uint32_t data = std::min(room, kFrameBytes - s.offset);
  const bool last = s.offset + data == kFrameBytes;
  payload->assign(kHeaderSize + data, 0x80);  // mid grey
  (*payload)[0] = kHeaderSize;
  (*payload)[1] = static_cast<std::uint8_t>(UVC_STREAM_EOH | s.fid | (last ? UVC_STREAM_EOF : 0));
  // The frame's number in its first and last four bytes, wherever this payload cuts them.
  std::uint8_t number[4];
  std::memcpy(number, &s.frame, 4);
  for (std::uint32_t i = 0; i < 4; ++i)
    for (std::uint32_t at : {i, kFrameBytes - 4 + i})
      if (at >= s.offset && at < s.offset + data) (*payload)[kHeaderSize + at - s.offset] = number[i];
  s.offset += data;
  if (last) {
    ++s.frame;
    ++s.framesSent;
    s.offset = 0;
    s.fid ^= UVC_STREAM_FID;
    // On the committed schedule; after a stall of more than a frame the schedule starts again
    // from now rather than sending the missed frames back to back.
    s.frameDue += s.interval;
    if (s.frameDue < now - s.interval) {
      s.frameDue = now;
      ++s.late;
    }
  }
  return true;
}

bool UnlinkIn(Stream& s, std::uint32_t seqnum) {
  const auto at = std::find_if(s.pending.begin(), s.pending.end(),
                               [seqnum](const InTransfer& t) { return t.seqnum == seqnum; });
  if (at == s.pending.end()) return false;
  s.pending.erase(at);
  ++s.unlinked;
  return true;
}

}  // namespace vm
