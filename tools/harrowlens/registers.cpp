// reg read and reg write: one bridge register through the library's own register access, which
// no export offers.
#include "handlers.h"
#include "session.h"
#include "xu/registers.h"

namespace harrowlens {
namespace {

// Reads the register into value; false (with the reason) when no value came back.
bool ReadBack(Run& run, std::uint8_t& value) {
  std::string address = Hex(run.options.address, 4);
  int read = Traced("RegRead(" + address + ")", [&] { return hl::RegRead(run.options.address, value); });
  if (!read && !RequestFailed()) run.error = "the camera did not answer the read of register " + address;
  return read && !RequestFailed();
}

}  // namespace

int ReadRegister(Run& run) {
  run.report.document["address"] = run.options.address;
  std::uint8_t value = 0;
  if (!ReadBack(run, value)) return kRefused;
  run.report.document["value"] = value;
  SayOfCamera(run.report, "register " + Hex(run.options.address, 4) + " = " + Hex(value, 2));
  return kDone;
}

int WriteRegister(Run& run) {
  std::string address = Hex(run.options.address, 4);
  run.report.document["address"] = run.options.address;
  Traced("RegWrite(" + address + ", " + Hex(run.options.value, 2) + ")",
         [&] { return hl::RegWrite(run.options.address, run.options.value); });
  run.report.document["wrote"] = run.options.value;
  std::uint8_t value = 0;
  if (!ReadBack(run, value)) return kRefused;
  run.report.document["readBack"] = value;
  SayOfCamera(run.report, "register " + address + ": wrote " + Hex(run.options.value, 2) + ", read back " + Hex(value, 2));
  return kDone;
}

}  // namespace harrowlens
