// The hold on the attached camera's lock for one operation: the lock that every process using
// the library honours (lockCamera of the platform), so that no other program's request falls
// between the requests of one operation, and none of ours between another program's.
//
// Acts on AttachState (xu/attach_state.h): the camera a hold locks is the one its control and
// path name when the outermost hold begins. Holds nest: only the outermost one takes and gives
// back the lock, so an operation built of others (a read-modify-write of two register
// accesses, a probe, a sensor write) is one hold. A hold is never kept between two calls of a
// host or of the tool: each long operation (an EEPROM dump) is many holds.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// How long a hold waits for another program to let go of the camera. A holder may
// legitimately spend one request's timeout (the driver gives up after 5 s) inside its hold, and
// a healthy camera answers the rest of a hold in milliseconds; longer, and the operation fails
// as a camera that did not answer.
constexpr std::uint32_t kCameraLockWaitMs = 6000;

struct CameraHoldRecord {
  std::int32_t depth = 0;              // holds open now, the outermost first
  platform::Object* locked = nullptr;  // the control whose lock the outermost hold took
  // Another holder kept the camera for the whole wait: the transport answers every request of
  // the hold HR_ERROR_SEM_TIMEOUT itself, without reaching the platform.
  bool refused = false;
};

// One per process, constant-initialised; written only by CameraHold, read by the transport.
inline constinit CameraHoldRecord CameraHoldState;

// Holds the attached camera from construction to destruction. While no camera is attached it
// holds nothing (the transport sends nothing then). What the lock answered that the caller
// should know is logged once per hold: another program held the camera (the hold is refused),
// the lock was taken over from a program that ended (the operation goes on), or the lock could
// not be had at all (the operation goes on without it).
struct CameraHold {
  CameraHold();
  ~CameraHold();
  CameraHold(const CameraHold&) = delete;
  CameraHold& operator=(const CameraHold&) = delete;
};

// Back to the load-time values (test builds only).
void ResetCameraHoldForTesting();

}  // namespace hl
