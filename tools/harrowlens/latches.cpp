// snap, gpio and gpio9: the latch reads and the GPIO9 drive, one export each.
#include "calls.h"
#include "handlers.h"
#include "harrowlensio.h"

namespace harrowlens {
namespace {

// The level is read once and kept: by its own message a set latch is cleared by the read, so a
// second call could no longer show it.
int ReadSnapshot(Run& run) {
  int set = Traced("GetSnapLevel()", [] { return GetSnapLevel(); });
  if (RequestFailed()) return kRefused;
  SayOfCamera(run.report, set ? "snapshot latch set (1), now cleared" : "snapshot latch clear (0)");
  run.report.document["snapshotLatch"] = set != 0;
  return kDone;
}

int ReadGpio(Run& run) {
  int status = Traced("GetGPIOStatus()", [] { return GetGPIOStatus(); });
  if (RequestFailed()) return kRefused;
  SayOfCamera(run.report, "GPIO status " + std::to_string(status) + ": " + LatchWords(status) +
                              (status ? " (set latches now cleared)" : ""));
  run.report.document["status"] = status;
  // Bit 0 is the snapshot latch and bit 2 the GPIO latch: status 5 sets both fields, status 4 only
  // gpioLatch. The whole number is kept in status.
  run.report.document["snapshotLatch"] = (status & 0x01) != 0;
  run.report.document["gpioLatch"] = (status & 0x04) != 0;
  return kDone;
}

struct Gpio9 {
  bool high = false;
};

int DriveGpio9(Run& run, const Gpio9& o) {
  int level = o.high ? 1 : 0;
  int accepted = Traced("SetGPIO9Level(" + std::to_string(level) + ")", [&] { return SetGPIO9Level(level); });
  if (RequestFailed()) return kRefused;
  // The request went through but the call returned 0: this case sets its own error text, unlike
  // the failed request above, though both return kRefused.
  if (!accepted) {
    run.error = "the camera refused the GPIO9 write";
    return kRefused;
  }
  SayOfCamera(run.report, std::string("GPIO9 driven ") + (o.high ? "high" : "low"));
  run.report.document["gpio9"] = o.high ? "high" : "low";
  return kDone;
}

}  // namespace

// The order matters: PrepareGpio9 takes the entries at index 0 and 2 as high.
const std::vector<const char*> kGpio9Levels = {"high", "low", "1", "0"};

Action PrepareSnap(const Words&) { return {ReadSnapshot}; }
Action PrepareGpio(const Words&) { return {ReadGpio}; }

Action PrepareGpio9(const Words& words) {
  int level = OneOf(words["LEVEL"], kGpio9Levels);
  if (level < 0) throw UsageError{"LEVEL '" + words["LEVEL"] + "' is not a level: give high, low, 1 or 0", {}};
  // "1" is at index 2 and gives high, "0" at index 3 gives low. An unknown word has already
  // thrown, before any action exists.
  Gpio9 o{.high = level == 0 || level == 2};
  // Captured by value, because the action runs after this function's local o is gone.
  return {[o](Run& run) { return DriveGpio9(run, o); }};
}

}  // namespace harrowlens
