// channel read and channel write: the channel registers of control 8.
#include "calls.h"
#include "camera/camera.h"
#include "handlers.h"

namespace harrowlens {
namespace {

// Reads or writes one channel register, addressed by a command byte and the pair p1, p2. The two
// Prepare functions check the words into this struct, and the action they return carries a copy to
// ReadChannel or WriteChannel when the command runs. Both handlers trace the call, stop with an
// error if it failed, and only then fill the report, sharing ChannelFields for the pair.
struct Channel {
  std::uint8_t command = 0;  // channel read: register 1 to 3; channel write: the command byte
  std::uint8_t p1 = 0, p2 = 0;
  std::uint8_t value = 0;    // channel write
};

// what is both the key of the word and the name shown in the error, so it must match the
// argument's name in the command table. Number's limit of 0xFF makes the narrowing lossless.
std::uint8_t Byte(const Words& words, const char* what) {
  return static_cast<std::uint8_t>(Number(what, words[what], 0, 0xFF, true));
}

void ChannelFields(Run& run, const Channel& o) {
  run.report.document["p1"] = o.p1;
  run.report.document["p2"] = o.p2;
}

int ReadChannel(Run& run, const Channel& o) {
  std::uint8_t value = 0;
  int read = Traced("ChannelRegRead(" + std::to_string(o.command) + ", " + Hex(o.p1, 2) + ", " + Hex(o.p2, 2) + ")",
                    [&] { return hl::ChannelRegRead(o.command, o.p1, o.p2, value); });
  // Either sign of failure is enough: a zero result, or a failed camera request noted along the
  // way. Until both are ruled out, value may be no more than its initial 0, so it is not reported.
  if (!read || RequestFailed()) {
    run.error = "the camera did not answer the channel read";
    return kRefused;
  }
  SayOfCamera(run.report, "channel (" + Hex(o.p1, 2) + ", " + Hex(o.p2, 2) + ") register " + std::to_string(o.command) + " = " +
                              Hex(value, 2));
  run.report.document["register"] = o.command;
  ChannelFields(run, o);
  run.report.document["value"] = value;
  return kDone;
}

int WriteChannel(Run& run, const Channel& o) {
  std::string block = Hex(o.command, 2) + ", " + Hex(o.p1, 2) + ", " + Hex(o.p2, 2);
  int written = Traced("ChannelRegWrite(" + block + ", " + Hex(o.value, 2) + ")",
                       [&] { return hl::ChannelRegWrite(o.command, o.p1, o.p2, o.value); });
  if (!written || RequestFailed()) {
    run.error = "the camera refused the channel write";
    return kRefused;
  }
  SayOfCamera(run.report, "channel command " + Hex(o.command, 2) + " (" + Hex(o.p1, 2) + ", " + Hex(o.p2, 2) + "): wrote " +
                              Hex(o.value, 2));
  run.report.document["commandByte"] = o.command;
  ChannelFields(run, o);
  run.report.document["wrote"] = o.value;
  return kDone;
}

}  // namespace

Action PrepareChannelRead(const Words& words) {
  // N is limited to 1 to 3 here, whereas a channel write takes any byte as its command. The range
  // is left in decimal, so the error reads "1 to 3".
  Channel o{.command = static_cast<std::uint8_t>(Number("N", words["N"], 1, 3)), .p1 = Byte(words, "P1"), .p2 = Byte(words, "P2")};
  return {[o](Run& run) { return ReadChannel(run, o); }};
}

Action PrepareChannelWrite(const Words& words) {
  Channel o{.command = Byte(words, "COMMAND"), .p1 = Byte(words, "P1"), .p2 = Byte(words, "P2"), .value = Byte(words, "VALUE")};
  std::string writes = "command " + Hex(o.command, 2) + " with " + Hex(o.value, 2) + " to channel (" + Hex(o.p1, 2) + ", " +
                       Hex(o.p2, 2) + ")";
  return {[o](Run& run) { return WriteChannel(run, o); }, writes};
}

}  // namespace harrowlens
