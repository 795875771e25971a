// What the devices room offers: the device list, the references the library keeps, the
// enumeration, the friendly names, attach and detach, and the older opening paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hl {

constexpr std::int32_t XU_KIND_BASIC = 0;
constexpr std::int32_t XU_KIND_SHORT_BLOCK = 1;
constexpr std::int32_t XU_KIND_LONG_BLOCK = 2;

struct DevRecord {
  std::u16string name;                    // "FriendlyName", up to its first zero
  std::u16string devicePath;              // "DevicePath", which names its lock; empty when unread
  std::int32_t enumIndex = 0;             // position among all devices visited
  platform::Object* control = nullptr;    // owned by the list once appended
  std::int32_t xuKind = XU_KIND_BASIC;
  std::int32_t xuVariant = 0;
  std::uint32_t nodeId = 0;
};

// The references the library keeps (references.cpp says who owns each and when it goes).
// The cameras that the last enumeration listed, in enumeration order. Never destroyed: the
// unload path frees the names and releases no control (FreeDevListAtUnload).
extern std::vector<DevRecord>& DevList;
// The capture-device open's filter and its topology; null at load. The open fills them.
extern platform::Object* gVCBaseFilter;
extern platform::Object* gVCTopologyInfo;

// Appends a copy of record: its name and path are copied, its control reference moves into the
// list. Returns 1; 0 when memory ran out, leaving the list as it was and keeping the control
// (and the path) as the stray one.
int AppendDevRecord(DevRecord& record);
// Keeps a probed control that no record holds while pIKsControl points at it, with its device
// path (taken from path, which is left empty), which AttachState then borrows; an earlier stray
// control, which nothing points at any more, is released.
void KeepStrayControl(platform::Object* control, std::u16string& path);
// Makes control (a reference the opening paths just obtained, or null) current and theirs,
// releasing the one they owned before.
void KeepOpenedControl(platform::Object* control);
// Releases the opening paths' control, if any, and clears pIKsControl.
void ReleaseOpenedControl();
// Releases the capture-device open's filter and its topology (which would be lost with the
// filter), and clears both.
void ReleaseCaptureFilter();
// Releases the capture-device open's filter, the opening paths' control and the topology, in
// that order, and clears each (and pIKsControl).
void ReleaseCaptureDevice();
// Releases every listed control and the stray one, and empties the list.
void ReleaseListedControls();
// The unload path's part: frees every record's name and the list's storage, releasing no
// control (that is DetachUVCDeviceALL's work).
void FreeDevListAtUnload();

// COM initialisation on the calling thread, counted so that the library never uninitialises
// COM on a thread more often than its own initialisations there succeeded.
void ComInitialize();
// CoUninitialize, only while this thread holds a counted initialisation of the library's.
void ComUninitialize();
// The unload path's part: gives back what keeps the counts (on Windows, a TLS slot taken at the
// first count, so that loading and unloading the library any number of times keeps none).
void FreeComCountsAtUnload();

// GetQRXUVCDevCount: forgets the old list, walks the video-capture devices, lists those that
// answer the probe and attaches the first; the number listed.
int GetQRXUVCDevCount();
// The probe of one video-capture device: 0 when the device answered (record filled but for
// enumIndex, xuVariant and nodeId); 1 when binding, the interfaces or the register read failed;
// the name read's negative status when the name could not be read.
platform::Hresult GetQuorvexUVCControl(platform::Object* moniker, DevRecord& record);
// The "FriendlyName" of the device, and once it is read its "DevicePath" from the same bag (left
// empty when that read fails); returns the name read's status, or the binding's on its failure.
platform::Hresult ReadFriendlyName(platform::Object* moniker, std::u16string& name, std::u16string& devicePath);
// Obtains record.control and the topology and finds the extension node into AttachState.nodeId.
// Negative on failure (record.control left null, the control released), else FindExtensionNode's
// status.
platform::Hresult InitControlForDeviceEx(platform::Object* filter, DevRecord& record);

using platform::KSNODETYPE_DEV_SPECIFIC;
// Stores the first node of nodeType into *nodeId, or the node count when none matches
// (logging "GUID   fails"). Returns the status of the node-count query; on its failure logs
// "get_NumNodes   fails" and leaves *nodeId alone.
platform::Hresult FindExtensionNode(platform::Object* topology, platform::Guid nodeType, std::uint32_t* nodeId);

// GetDevFriendlyNameByIndex: size query, copy and the PortID decoration.
int GetDevFriendlyNameByIndex(std::uint32_t index, char* buf, std::uint32_t bufLen);

// Attach one listed camera; detach them all.
int AttachUVCDeviceByIndex(std::uint32_t index);
void DetachUVCDeviceALL();

// The older opening paths, which no export calls. The capture-device open makes current the
// first video-capture device whose "CLSID" names the kernel-streaming proxy filter, without a
// register probe, a DevRecord or a change to DevList; its diagnostics go to standard output.
// The filter attach makes a filter that the caller holds current and probes it with one
// register read.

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
// The negative status when the filter gives no control interface (AttachState untouched); 0
// when its topology or the node search fails (the control given back, pIKsControl null,
// attached 0); otherwise the result of the read of REG_PROBE, 1 or 0.
std::int32_t AttachFilter(platform::Object* filter);
// Gives back the control interface these paths own, clears pIKsControl and attached. No COM
// call.
void ReleaseAttachedControl();

// Zeroes the name buffers and clears the PortID-pending flag (test builds only).
void ResetFriendlyNamesForTesting();
// Forgets the calling thread's COM count (test builds only).
void ResetComCountForTesting();

// The room's load-time state again: an empty list, no reference kept (nothing released), the
// name buffers and the calling thread's COM count cleared (test builds only).
void ResetDevicesForTesting();

}  // namespace hl
