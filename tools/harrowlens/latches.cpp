// snap, gpio and gpio9: the latch reads and the GPIO9 drive, one export each.
#include "harrowlensio.h"
#include "handlers.h"
#include "session.h"

namespace harrowlens {

// RequestFailed decides before the value is used, so whatever a failed request returned is never
// reported as a latch state. Any nonzero return counts as set.
int ReadSnapshot(Run& run) {
  int set = Traced("GetSnapLevel()", [] { return GetSnapLevel(); });
  if (RequestFailed()) return kRefused;
  SayOfCamera(run.report, set ? "snapshot latch set (1), now cleared" : "snapshot latch clear (0)");
  run.report.document["snapshotLatch"] = set != 0;
  return kDone;
}

// The status is a bit mask: 0x01 is the snapshot latch, 0x04 the GPIO latch. A status of 5 sets
// both booleans, 4 only gpioLatch; the raw number is reported beside them.
int ReadGpio(Run& run) {
  int status = Traced("GetGPIOStatus()", [] { return GetGPIOStatus(); });
  if (RequestFailed()) return kRefused;
  SayOfCamera(run.report, "GPIO status " + std::to_string(status) + ": " + LatchWords(status) +
                              (status ? " (set latches now cleared)" : ""));
  run.report.document["status"] = status;
  run.report.document["snapshotLatch"] = (status & 0x01) != 0;
  run.report.document["gpioLatch"] = (status & 0x04) != 0;
  return kDone;
}

int DriveGpio9(Run& run) {
  int level = run.options.high ? 1 : 0;
  int accepted = Traced("SetGPIO9Level(" + std::to_string(level) + ")", [&] { return SetGPIO9Level(level); });
  if (RequestFailed()) return kRefused;
  // The request itself went through here, but the export returned 0, so this refusal gets its own
  // message.
  if (!accepted) {
    run.error = "the camera refused the GPIO9 write";
    return kRefused;
  }
  SayOfCamera(run.report, std::string("GPIO9 driven ") + (run.options.high ? "high" : "low"));
  run.report.document["gpio9"] = run.options.high ? "high" : "low";
  return kDone;
}

}  // namespace harrowlens
