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

// A GUID from 16 bytes in its memory order (Data1-3 little-endian), as request headers and USB
// descriptors carry it.
inline Guid GuidAt(const std::uint8_t* p) {
  Guid g{};
  g.data1 = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  g.data2 = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
  g.data3 = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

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
constexpr Hresult HR_ERROR_MORE_DATA = static_cast<Hresult>(0x800700EA);
constexpr Hresult HR_ERROR_NOT_FOUND = static_cast<Hresult>(0x80070490);
constexpr Hresult HR_ERROR_SET_NOT_FOUND = static_cast<Hresult>(0x80070492);

// HRESULT_FROM_WIN32: codes above 0 become (code & 0xFFFF) | 0x80070000; others pass unchanged.
constexpr Hresult HresultFromWin32(std::int32_t code) {
  return code <= 0 ? code : static_cast<Hresult>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

constexpr bool Failed(Hresult hr) { return hr < 0; }

struct Table {
  // CoInitialize(NULL) on the calling thread. S_OK or S_FALSE when COM is initialised for the
  // thread (the caller must then balance it once); a failure (a thread in another apartment
  // model) needs no balancing.
  Hresult (*coInitialize)();
  // CoUninitialize on the calling thread. The caller calls it only to balance a successful
  // coInitialize of its own.
  void (*coUninitialize)();

  // CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum).
  // On success *devEnum holds a new reference; on failure it is null.
  Hresult (*createSystemDeviceEnum)(Object** devEnum);
  // ICreateDevEnum::CreateClassEnumerator(CLSID_VideoInputDeviceCategory, ..., 0). Only S_OK
  // delivers a moniker enumerator in *monikers; S_FALSE (empty category) delivers none.
  Hresult (*createVideoInputEnum)(Object* devEnum, Object** monikers);
  // IEnumMoniker::Reset.
  Hresult (*reset)(Object* monikers);
  // IEnumMoniker::Next asking for one moniker: S_OK with a new reference in *moniker, any other
  // status with none.
  Hresult (*next)(Object* monikers, Object** moniker);

  // IMoniker::BindToStorage(NULL, NULL, IID_IPropertyBag): a property bag on success.
  Hresult (*bindToStorage)(Object* moniker, Object** bag);
  // IPropertyBag::Read of the named value as a string. The backend owns the VARIANT or BSTR and
  // frees it before returning. A value that is not a string (or a null string) fails with
  // HR_TYPE_MISMATCH and leaves *value empty; it is never read as text. On success *value holds
  // the string up to its first zero character. Out of memory: HR_OUTOFMEMORY.
  Hresult (*readString)(Object* bag, const char* name, std::u16string* value);
  // IMoniker::BindToObject(NULL, NULL, IID_IBaseFilter): the capture filter on success.
  Hresult (*bindToObject)(Object* moniker, Object** filter);

  // IBaseFilter::QueryInterface for IKsControl / IKsTopologyInfo: a new reference on success,
  // null on failure.
  Hresult (*queryControl)(Object* filter, Object** control);
  Hresult (*queryTopology)(Object* filter, Object** topology);
  // IKsTopologyInfo::get_NumNodes and get_NodeType.
  Hresult (*numNodes)(Object* topology, std::uint32_t* count);
  Hresult (*nodeType)(Object* topology, std::uint32_t node, Guid* type);

  // IKsControl::KsProperty(header, headerLength, data, dataLength, bytesReturned). The header
  // is the 32-byte KSP_NODE as bytes. data may be null with dataLength 0 (a length query).
  Hresult (*ksProperty)(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                        std::uint32_t dataLength, std::uint32_t* bytesReturned);

  // IUnknown::Release of one reference; null is ignored.
  void (*release)(Object* object);

  // WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, NULL, NULL): converts the whole
  // zero-terminated string with its terminator. Returns the bytes written, 0 when it fails
  // (the output does not fit, for one); after a failure out may hold a partial string.
  int (*wideToAnsi)(const char16_t* text, char* out, int outSize);

  // Sleep(milliseconds).
  void (*sleep)(std::uint32_t milliseconds);
};

// The table every library call goes through: the build's native backend unless SetActive
// installed another one (the simulated platform in tests and the tool's --sim mode).
const Table& Active();
// Installs table (which must outlive its use); null restores the native backend.
void SetActive(const Table* table);
// Defined by the native backend that the build links.
const Table& NativeTable();

}  // namespace platform
