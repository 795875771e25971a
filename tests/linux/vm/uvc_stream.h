// The emulated camera's video stream: the probe and commit controls of its streaming interface,
// and the payloads that answer its bulk endpoint's IN transfers, paced at the committed frame
// interval on the guest's monotonic clock. Every frame carries its number in its first and last
// four bytes (little-endian), so that a capture tells a lost, repeated or torn frame.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vm {

struct InTransfer {
  std::uint32_t seqnum;
  std::uint32_t length;  // the transfer's buffer: a payload never exceeds it
};

struct Stream {
  std::vector<std::uint8_t> probe, commit;  // the controls' current values, UVC 1.1 (34 bytes)
  bool on = false;
  std::deque<InTransfer> pending;  // IN transfers the host submitted, oldest first
  std::int64_t interval = 0;       // ns, from the commit
  std::int64_t frameDue = 0;       // ns on CLOCK_MONOTONIC: when the next frame's first payload is
  std::uint32_t maxPayload = 0;    // bytes, header included, from the commit
  std::uint32_t frame = 0;         // the number of the frame being sent; never reset
  std::uint32_t offset = 0;        // its bytes already sent
  std::uint8_t fid = 0;
  std::uint32_t framesSent = 0, unlinked = 0, late = 0;  // since the stream started
};

Stream NewStream();

std::int64_t MonotonicNs();

// A class request to the streaming interface: probe (selector 1) or commit (2). A SET_CUR of the
// commit starts the stream. False: the request is not answered (a stall). *event: a line for the
// camera's log, or empty.
bool StreamControl(Stream& s, std::uint8_t request, std::uint8_t selector, const std::vector<std::uint8_t>& in,
                   std::vector<std::uint8_t>* out, std::string* event);

// The host ends the stream: alternate setting 0 of the streaming interface, or a halt cleared on
// its bulk endpoint (what the driver sends at stream-off). The transfers still pending stay so.
void StopStream(Stream& s, const char* why, std::string* event);

// How long until a payload can go out: 0 now, -1 when none can (stream off or no transfer).
std::int64_t NextPayloadIn(const Stream& s, std::int64_t now);

// The oldest pending transfer and its payload, when one is due by now.
bool TakePayload(Stream& s, std::int64_t now, InTransfer* transfer, std::vector<std::uint8_t>* payload);

// Drops a pending transfer that the host unlinked; false when none has that number.
bool UnlinkIn(Stream& s, std::uint32_t seqnum);

}  // namespace vm
