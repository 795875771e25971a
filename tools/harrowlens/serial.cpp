// serial read and serial write: one byte of a device on the bridge's serial bus, through its
// second serial engine.
#include "calls.h"
#include "camera/camera.h"
#include "handlers.h"

namespace harrowlens {
namespace {

struct Serial {
  std::uint8_t device = 0;
  std::uint16_t address = 0;
  std::uint8_t value = 0;  // serial write
};

// Both directions share the checks and the report. value starts as the byte to write; for a read,
// SeRead replaces it, so the lines below can print it either way.
int Transfer(Run& run, const Serial& o, bool write) {
  std::uint8_t value = o.value;
  std::string where = Hex(o.device, 2) + ", " + Hex(o.address, 4);
  int done = write ? Traced("SeWrite(" + where + ", " + Hex(value, 2) + ")", [&] { return hl::SeWrite(o.device, o.address, value); })
                   : Traced("SeRead(" + where + ")", [&] { return hl::SeRead(o.device, o.address, value); });
  // This wording lasts only when no request failed; otherwise RunCommand replaces it with the
  // first recorded failure. Nothing is added to the document on this path.
  if (!done || RequestFailed()) {
    run.error = "the serial engine reported an error, or never finished";
    return kRefused;
  }
  SayOfCamera(run.report, "serial device " + Hex(o.device, 2) + " address " + Hex(o.address, 4) + (write ? ": wrote " : " = ") +
                              Hex(value, 2));
  run.report.document["device"] = o.device;
  run.report.document["address"] = o.address;
  run.report.document[write ? "wrote" : "value"] = value;
  return kDone;
}

// Leaves value at 0: a read overwrites it, and PrepareSerialWrite fills it in.
Serial Where(const Words& words) {
  return {.device = static_cast<std::uint8_t>(Number("DEVICE", words["DEVICE"], 0, 0xFF, true)),
          .address = static_cast<std::uint16_t>(Number("ADDR", words["ADDR"], 0, 0xFFFF, true))};
}

}  // namespace

Action PrepareSerialRead(const Words& words) {
  Serial o = Where(words);
  return {[o](Run& run) { return Transfer(run, o, false); }};
}

// o must be complete before the lambda copies it. The text beside the lambda tells what will be
// written, for example "0x05 to address 0x0010 of device 0xA0 on the bridge's serial bus".
Action PrepareSerialWrite(const Words& words) {
  Serial o = Where(words);
  o.value = static_cast<std::uint8_t>(Number("VALUE", words["VALUE"], 0, 0xFF, true));
  std::string writes = Hex(o.value, 2) + " to address " + Hex(o.address, 4) + " of device " + Hex(o.device, 2) +
                       " on the bridge's serial bus";
  return {[o](Run& run) { return Transfer(run, o, true); }, writes};
}

}  // namespace harrowlens
