// serial read and write: one byte through the bridge's second serial engine; channel read and
// write: the channel registers of control 8.
#include "arguments.h"
#include "camera/camera.h"
#include "diagnostics.h"
#include "handlers.h"
#include "session.h"

namespace harrowlens {
namespace {

// The argument's name is both the key into o.words and the name handed to Number. The range ends
// at 0xFF so that the cast to one byte loses nothing.
std::uint8_t Byte(Options& o, const char* what) { return static_cast<std::uint8_t>(Number(what, o.words[what], 0, 0xFF, true)); }

// Shared by both serial commands. value is the byte to send on a write and the place for the
// answer on a read, so the reporting below serves both directions.
int Serial(Run& run, bool write) {
  const Options::Diagnostic& a = run.options.diagnostic;
  // Narrowing keeps the whole address because CheckSerialRead asks Number for at most 0xFFFF.
  auto address = static_cast<std::uint16_t>(a.address);
  auto value = static_cast<std::uint8_t>(a.value);
  std::string where = Hex(a.device, 2) + ", " + Hex(address, 4);
  int done = write ? Traced("SeWrite(" + where + ", " + Hex(value, 2) + ")", [&] { return hl::SeWrite(a.device, address, value); })
                   : Traced("SeRead(" + where + ")", [&] { return hl::SeRead(a.device, address, value); });
  // Success needs both a nonzero result and no failed request. Leaving here keeps device, address
  // and value out of the document, so a failed read does not report a byte that did not come from
  // the device.
  if (!done || RequestFailed()) {
    run.error = "the serial engine reported an error, or never finished";
    return kRefused;
  }
  SayOfCamera(run.report, "serial device " + Hex(a.device, 2) + " address " + Hex(address, 4) + (write ? ": wrote " : " = ") +
                              Hex(value, 2));
  run.report.document["device"] = a.device;
  run.report.document["address"] = a.address;
  // The key tells the direction: "wrote" is the byte that was sent, with no read back to confirm
  // it, and "value" is the byte read.
  run.report.document[write ? "wrote" : "value"] = value;
  return kDone;
}

void ChannelFields(Run& run) {
  run.report.document["p1"] = run.options.diagnostic.p1;
  run.report.document["p2"] = run.options.diagnostic.p2;
}

}  // namespace

// main runs the check before RunCommand, so a UsageError thrown here ends with exit 2 before the
// command starts.
void CheckSerialRead(Options& o) {
  o.diagnostic.device = Byte(o, "DEVICE");
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
}

// The device and address follow the same rules as for a read; only the byte to send is added.
void CheckSerialWrite(Options& o) {
  CheckSerialRead(o);
  o.diagnostic.value = Byte(o, "VALUE");
}

int ReadSerial(Run& run) { return Serial(run, false); }
int WriteSerial(Run& run) { return Serial(run, true); }

// For a read, channel is a register number from 1 to 3.
void CheckChannelRead(Options& o) {
  o.diagnostic.channel = static_cast<std::uint8_t>(Number("N", o.words["N"], 1, 3));
  o.diagnostic.p1 = Byte(o, "P1");
  o.diagnostic.p2 = Byte(o, "P2");
}

// For a write, the same channel field carries a whole command byte, 0 to 0xFF, so the limit of 3
// does not apply.
void CheckChannelWrite(Options& o) {
  o.diagnostic.channel = Byte(o, "COMMAND");
  o.diagnostic.p1 = Byte(o, "P1");
  o.diagnostic.p2 = Byte(o, "P2");
  o.diagnostic.value = Byte(o, "VALUE");
}

int ReadChannel(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  std::uint8_t value = 0;
  int read = Traced("ChannelRegRead(" + std::to_string(a.channel) + ", " + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + ")",
                    [&] { return hl::ChannelRegRead(a.channel, a.p1, a.p2, value); });
  // The zero that value starts with must not pass for an answer, so it is reported only after both
  // tests.
  if (!read || RequestFailed()) {
    run.error = "the camera did not answer the channel read";
    return kRefused;
  }
  SayOfCamera(run.report, "channel (" + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + ") register " + std::to_string(a.channel) + " = " +
                              Hex(value, 2));
  run.report.document["register"] = a.channel;
  ChannelFields(run);
  run.report.document["value"] = value;
  return kDone;
}

// Reports the byte that was sent; unlike WriteRegister, it does not read it back.
int WriteChannel(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  auto value = static_cast<std::uint8_t>(a.value);
  std::string block = Hex(a.channel, 2) + ", " + Hex(a.p1, 2) + ", " + Hex(a.p2, 2);
  int written = Traced("ChannelRegWrite(" + block + ", " + Hex(value, 2) + ")",
                       [&] { return hl::ChannelRegWrite(a.channel, a.p1, a.p2, value); });
  if (!written || RequestFailed()) {
    run.error = "the camera refused the channel write";
    return kRefused;
  }
  SayOfCamera(run.report, "channel command " + Hex(a.channel, 2) + " (" + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + "): wrote " +
                              Hex(value, 2));
  // Named apart from the "register" of ReadChannel, because channel holds a command byte here.
  run.report.document["commandByte"] = a.channel;
  ChannelFields(run);
  run.report.document["wrote"] = value;
  return kDone;
}

}  // namespace harrowlens
