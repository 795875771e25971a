// The capture-device open: the first video-capture device whose "CLSID" names the
// kernel-streaming proxy filter is made current, without a register probe, a DevRecord or a
// change to DevList. Its diagnostics go to standard output.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// The class id of the kernel-streaming proxy filter, as the open looks for it.
constexpr char KS_PROXY_CLSID_TEXT[] = "{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// The filter of the first device whose "CLSID" is clsidText exactly (case-sensitive) into
// *filter: 1 when one matched (*filter may still be null when it could not be bound), else 0.
// A value that is not a string never matches.
int EnumVideoDevice(const char* clsidText, platform::Object** filter);
// The filter's topology into *topology, nodeId := the LAST device-specific node (0xFFFFFFFF when
// none), and its control interface made current. 1 when the control interface was obtained.
int InitControlForFilter(platform::Object* filter, platform::Object** topology);
// Opens the proxy's device into gVCBaseFilter and gVCTopologyInfo, giving back those of an
// earlier open first. 1 when its control interface is current.
int OpenCaptureDevice();
// COM initialised (counted), then OpenCaptureDevice; attached follows the result.
int ConnectCaptureDevice();
// Releases the filter, the owned control and the topology, clears attached and uninitialises
// COM once, only while a counted initialisation of the library's is left on this thread.
void CloseCaptureDevice();

}  // namespace hl
