// reg read and reg write: one bridge register through the library's own register access, which
// no export offers.
#include "calls.h"
#include "handlers.h"
#include "xu/registers.h"

namespace harrowlens {
namespace {

// Filled while the command line is parsed and copied into the action, which runs later.
struct Register {
  std::uint16_t address = 0;
  std::uint8_t value = 0;  // reg write
};

// Reads the register into value; false (with the reason) when no value came back.
bool ReadBack(Run& run, std::uint16_t address, std::uint8_t& value) {
  std::string text = Hex(address, 4);
  int read = Traced("RegRead(" + text + ")", [&] { return hl::RegRead(address, value); });
  // Only a silent refusal is worded here. When a request failed, RunCommand builds the error from
  // the recorded failure. value must not be used after a false return.
  if (!read && !RequestFailed()) run.error = "the camera did not answer the read of register " + text;
  return read && !RequestFailed();
}

// The address is recorded before the read, so a failed command's JSON still names the register.
int ReadRegister(Run& run, const Register& o) {
  run.report.document["address"] = o.address;
  std::uint8_t value = 0;
  if (!ReadBack(run, o.address, value)) return kRefused;
  run.report.document["value"] = value;
  SayOfCamera(run.report, "register " + Hex(o.address, 4) + " = " + Hex(value, 2));
  return kDone;
}

// The result of RegWrite is not looked at; the read back decides. RequestFailed counts from the
// start of the action, so a failed write request makes ReadBack return false even if the read
// itself succeeds. A value that differs from the one written is reported beside it and does not
// fail the command.
int WriteRegister(Run& run, const Register& o) {
  std::string address = Hex(o.address, 4);
  run.report.document["address"] = o.address;
  Traced("RegWrite(" + address + ", " + Hex(o.value, 2) + ")", [&] { return hl::RegWrite(o.address, o.value); });
  run.report.document["wrote"] = o.value;
  std::uint8_t value = 0;
  if (!ReadBack(run, o.address, value)) return kRefused;
  run.report.document["readBack"] = value;
  SayOfCamera(run.report, "register " + address + ": wrote " + Hex(o.value, 2) + ", read back " + Hex(value, 2));
  return kDone;
}

// The upper limit of 0xFFFF is what lets the cast to 16 bits keep the whole number.
std::uint16_t Address(const Words& words) {
  return static_cast<std::uint16_t>(Number("ADDR", words["ADDR"], 0, 0xFFFF, true));
}

}  // namespace

Action PrepareRegRead(const Words& words) {
  Register o{.address = Address(words)};
  return {[o](Run& run) { return ReadRegister(run, o); }};
}

Action PrepareRegWrite(const Words& words) {
  Register o{.address = Address(words), .value = static_cast<std::uint8_t>(Number("VALUE", words["VALUE"], 0, 0xFF, true))};
  return {[o](Run& run) { return WriteRegister(run, o); }};
}

}  // namespace harrowlens
