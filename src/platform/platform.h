// The seam between the library and the capture-device platform: one table of plain functions.
// The library calls the platform only through Active(); each backend fills a Table in one place.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace platform {

// Every reference the platform hands out (device enumerator, moniker enumerator, moniker,
// property bag, filter, control, topology). The caller owns one reference and gives it back
// with release().
struct Object;

using Hresult = std::int32_t;

// Windows GUID field layout: Data1-3 little-endian in memory, Data4 as bytes.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// The fields fill the 16 bytes without padding, so the bytes compare as the fields do.
inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

// KSNODETYPE_DEV_SPECIFIC: the topology node type of a UVC extension unit, which the library
// searches for and the Linux backend gives its extension units.
inline constexpr Guid KSNODETYPE_DEV_SPECIFIC = {0x941C7AC0, 0xC559, 0x11D0,
                                                 {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};

// Statuses the library tests for or hands on.
constexpr Hresult HR_OK = 0;
constexpr Hresult HR_FALSE = 1;
constexpr Hresult HR_NOTIMPL = static_cast<Hresult>(0x80004001);
constexpr Hresult HR_NOINTERFACE = static_cast<Hresult>(0x80004002);
constexpr Hresult HR_POINTER = static_cast<Hresult>(0x80004003);
constexpr Hresult HR_FAIL = static_cast<Hresult>(0x80004005);
constexpr Hresult HR_OUTOFMEMORY = static_cast<Hresult>(0x8007000E);
constexpr Hresult HR_TYPE_MISMATCH = static_cast<Hresult>(0x80020005);  // DISP_E_TYPEMISMATCH
constexpr Hresult HR_CHANGED_MODE = static_cast<Hresult>(0x80010106);    // RPC_E_CHANGED_MODE
constexpr Hresult HR_ERROR_FILE_NOT_FOUND = static_cast<Hresult>(0x80070002);
constexpr Hresult HR_ERROR_MORE_DATA = static_cast<Hresult>(0x800700EA);
constexpr Hresult HR_ERROR_NOT_FOUND = static_cast<Hresult>(0x80070490);
constexpr Hresult HR_ERROR_SET_NOT_FOUND = static_cast<Hresult>(0x80070492);
// What a kernel-streaming property request answers besides the above (see ksProperty).
constexpr Hresult HR_ERROR_INVALID_PARAMETER = static_cast<Hresult>(0x80070057);
constexpr Hresult HR_ERROR_INSUFFICIENT_BUFFER = static_cast<Hresult>(0x8007007A);
constexpr Hresult HR_ERROR_DEVICE_NOT_CONNECTED = static_cast<Hresult>(0x8007048F);

// HRESULT_FROM_WIN32: codes above 0 become (code & 0xFFFF) | 0x80070000; others pass unchanged.
constexpr Hresult HresultFromWin32(std::int32_t code) {
  return code <= 0 ? code : static_cast<Hresult>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

constexpr bool Failed(Hresult hr) { return hr < 0; }

// ERROR_SEM_TIMEOUT: a camera that did not answer in time (the Linux driver's 5 s), or whose
// lock another holder kept for the whole wait.
constexpr Hresult HR_ERROR_SEM_TIMEOUT = HresultFromWin32(121);

// The contract of each field, which every backend keeps (tests/platform/contract_cases.h holds
// the cases that are run against each one). Common to all fields:
//  - Calling context: any thread; the library calls under its one lock, so a backend need not
//    be reentrant for the library, only the simulated platform is called from many threads at
//    once (by the reliability tests).
//  - Object* arguments are live references that the platform handed out and the caller still
//    holds, of the kind the field names. Anything else is the caller's fault: the native
//    backends answer a null one HR_POINTER and may crash on a released one; the simulated
//    platform answers a released one HR_POINTER and counts the call. release ignores null.
//  - An out reference (Object**) is set on every path: a new reference on success, null else.
//  - A device that is gone (unplugged after it was bound) answers its requests
//    HR_ERROR_DEVICE_NOT_CONNECTED; the references stay valid and must still be released.
// The statuses are the Windows ones, since the library was written against Windows COM and
// kernel streaming; the other backends translate their failures to them.
struct Table {
  // CoInitialize(NULL) on the calling thread.
  // Return:
  //  - HR_OK or HR_FALSE: COM is initialised for the thread; the caller balances it once.
  //  - a failure (RPC_E_CHANGED_MODE: a thread in another apartment model): nothing to balance.
  // Backends without COM answer HR_OK.
  Hresult (*coInitialize)();
  // CoUninitialize on the calling thread. The caller calls it only to balance a successful
  // coInitialize of its own.
  void (*coUninitialize)();

  // CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum).
  // Return: HR_OK with a new reference in *devEnum; a failure with null.
  Hresult (*createSystemDeviceEnum)(Object** devEnum);
  // ICreateDevEnum::CreateClassEnumerator(CLSID_VideoInputDeviceCategory, ..., 0).
  // Return:
  //  - HR_OK with a moniker enumerator in *monikers;
  //  - HR_FALSE: the category is empty, *monikers null;
  //  - a failure (HR_OUTOFMEMORY, ...) with null.
  Hresult (*createVideoInputEnum)(Object* devEnum, Object** monikers);
  // IEnumMoniker::Reset. Return: HR_OK (the walk starts again), or a failure.
  Hresult (*reset)(Object* monikers);
  // IEnumMoniker::Next asking for one moniker.
  // Return: HR_OK with a new reference in *moniker; HR_FALSE at the end of the walk, a failure
  // on a broken walk, both with null.
  Hresult (*next)(Object* monikers, Object** moniker);

  // IMoniker::BindToStorage(NULL, NULL, IID_IPropertyBag).
  // Return: HR_OK with a property bag; a failure with null.
  Hresult (*bindToStorage)(Object* moniker, Object** bag);
  // IPropertyBag::Read of the named value as a string. The backend owns the VARIANT or BSTR and
  // frees it before returning.
  // Return:
  //  - HR_OK (or another success, which still delivers): *value holds the string up to its
  //    first zero character;
  //  - HR_TYPE_MISMATCH: a value that is not a string (or a null string); it is never read as
  //    text;
  //  - HresultFromWin32(2) (ERROR_FILE_NOT_FOUND): the bag holds no such value;
  //  - HR_OUTOFMEMORY, or the bag's own failure.
  // On every failure *value is empty.
  Hresult (*readString)(Object* bag, const char* name, std::u16string* value);
  // IMoniker::BindToObject(NULL, NULL, IID_IBaseFilter).
  // Return: HR_OK with the capture filter; a failure (the device cannot be opened: held, no
  // permission, gone) with null.
  Hresult (*bindToObject)(Object* moniker, Object** filter);

  // IBaseFilter::QueryInterface for IKsControl / IKsTopologyInfo.
  // Return: HR_OK with a new reference; HR_NOINTERFACE (a camera without kernel-streaming
  // interfaces: no extension units to talk to) or another failure with null.
  Hresult (*queryControl)(Object* filter, Object** control);
  Hresult (*queryTopology)(Object* filter, Object** topology);
  // IKsTopologyInfo::get_NumNodes. Return: HR_OK with *count; a failure leaves *count as it was.
  Hresult (*numNodes)(Object* topology, std::uint32_t* count);
  // IKsTopologyInfo::get_NodeType, nodes numbered from 0; an extension unit is
  // KSNODETYPE_DEV_SPECIFIC. Return: HR_OK with *type; a failure (a node beyond the count, for
  // one) leaves *type as it was.
  Hresult (*nodeType)(Object* topology, std::uint32_t node, Guid* type);

  // IKsControl::KsProperty(header, headerLength, data, dataLength, bytesReturned): one
  // extension-unit request. The header is the 32-byte KSP_NODE as bytes: Set, Id (the control
  // selector), Flags (KSPROPERTY_TYPE_GET 0x1 or _SET 0x2, with _TOPOLOGY), NodeId. L below is
  // the control's length. bytesReturned may be null. The checks come in this order, as the
  // kernel-streaming property handler makes them:
  // Return:
  //  - HR_ERROR_INVALID_PARAMETER: headerLength below 32, data null with dataLength not 0, or
  //    Flags neither GET nor SET (or both);
  //  - HR_ERROR_NOT_FOUND: NodeId beyond the topology;
  //  - HR_ERROR_SET_NOT_FOUND: the node is no extension unit answering the header's Set (a
  //    node of another type, or a unit with another GUID);
  //  - HR_ERROR_NOT_FOUND: the unit has no control with that selector;
  //  - HR_ERROR_MORE_DATA: dataLength 0 (a length query, GET or SET): *bytesReturned = L and
  //    nothing reaches the device;
  //  - HR_ERROR_INSUFFICIENT_BUFFER: 0 < dataLength < L, GET or SET: nothing reaches the device
  //    and *bytesReturned = 0;
  //  - HR_OK for a GET (dataLength >= L): the control's value fills the first L bytes of data,
  //    the bytes after them are untouched, *bytesReturned = L;
  //  - HR_OK for a SET (dataLength >= L): the first L bytes of data go to the device,
  //    *bytesReturned = 0 (nothing was stored in the caller's block);
  //  - HR_ERROR_DEVICE_NOT_CONNECTED: the device is gone;
  //  - any other failure is the device's or its driver's (a stall, a timeout), with
  //    *bytesReturned = 0.
  // On every failure but HR_ERROR_MORE_DATA *bytesReturned is 0 and the caller's block is as
  // it was.
  Hresult (*ksProperty)(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                        std::uint32_t dataLength, std::uint32_t* bytesReturned);

  // IUnknown::Release of one reference; null is ignored. An object lives until its last
  // reference goes, whatever order they are released in (a control may outlive its filter).
  void (*release)(Object* object);

  // WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, NULL, NULL): converts the whole
  // zero-terminated string with its terminator.
  // Return: the bytes written with the terminator; 0 when it fails (the output does not fit,
  // or outSize is 0), after which out may hold a partial string. Nothing is written past
  // outSize bytes.
  int (*wideToAnsi)(const char16_t* text, char* out, int outSize);

  // Sleep(milliseconds): at least that long; a signal does not cut it short.
  void (*sleep)(std::uint32_t milliseconds);

  // Takes the lock of the camera behind control that every process using the library honours,
  // waiting at most milliseconds while another holder has it. devicePath is the camera's
  // "DevicePath" (empty when it is not known); a backend that names its lock after the path
  // has none without it. The lock belongs to this process (on Linux to the control's own
  // opened node: another opening of the same node, in this process or another, is another
  // holder); it is not reentrant across controls: the caller takes it once and gives it back
  // with unlockCamera before it takes it again.
  // Return:
  //  - HR_OK: held;
  //  - HR_FALSE: held, taken over from a holder that ended while holding it (where the backend
  //    can tell: Windows can, while a waiter or another holder keeps the lock open; on Linux the
  //    kernel releases a dead holder's lock, and the answer is HR_OK);
  //  - HresultFromWin32(121) (ERROR_SEM_TIMEOUT): another holder kept it for the whole wait;
  //  - any other failure: no lock could be had at all (nothing held).
  Hresult (*lockCamera)(Object* control, const char16_t* devicePath, std::uint32_t milliseconds);
  // Gives back the lock that lockCamera took for control (held: HR_OK or HR_FALSE); a control
  // whose lock is not held is ignored.
  void (*unlockCamera)(Object* control);
};

// Defined by the native backend that the build links.
const Table& NativeTable();

// The table that SetActive installed, null for the native one: one per program (or library),
// constant-initialised.
inline const Table* gActiveTable = nullptr;

// The table every library call goes through: the build's native backend unless SetActive
// installed another one (the simulated platform in tests and the tool's --sim mode).
inline const Table& Active() { return gActiveTable != nullptr ? *gActiveTable : NativeTable(); }
// Installs table (which must outlive its use); null restores the native backend.
inline void SetActive(const Table* table) { gActiveTable = table; }

}  // namespace platform
