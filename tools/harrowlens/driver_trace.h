// Linux: the uvcvideo driver's own requests, seen through the backend's ioctl, traced as the
// driver takes them and counted for the request that made them.
#pragma once

namespace harrowlens {

// The driver requests of the current KsProperty.
struct DriverRequests {
  int count = 0;
  int lastErrno = 0;  // of the last that failed; 0 when none did
  int lastUnit = -1;  // the unit the last went to
};

DriverRequests& TheDriverRequests();
void InstallDriverTrace();

// Once the backend has walked the nodes: the nodes it left out without asking them what they
// are (it could not open them, and none is a device's first node), each said in a trace line.
void TraceNodesNotAsked();

}  // namespace harrowlens
