// COM interfaces and class ids of device enumeration and kernel streaming that MinGW-w64 does
// not declare (IKsTopologyInfo) or keeps in the heavy DirectShow headers (ICreateDevEnum),
// written from their documented method order. IKsControl comes from ksproxy.h.
#pragma once

#include <windows.h>
// windows.h first: ks.h and ksproxy.h build on its types.
#include <ks.h>
#include <ksproxy.h>

#undef INTERFACE
#define INTERFACE ICreateDevEnum
DECLARE_INTERFACE_(ICreateDevEnum, IUnknown) {
  STDMETHOD(CreateClassEnumerator)(THIS_ REFCLSID deviceClass, IEnumMoniker** monikers, DWORD flags) PURE;
};

#undef INTERFACE
#define INTERFACE IKsTopologyInfo
DECLARE_INTERFACE_(IKsTopologyInfo, IUnknown) {
  STDMETHOD(get_NumCategories)(THIS_ DWORD* count) PURE;
  STDMETHOD(get_Category)(THIS_ DWORD index, GUID* category) PURE;
  STDMETHOD(get_NumConnections)(THIS_ DWORD* count) PURE;
  STDMETHOD(get_ConnectionInfo)(THIS_ DWORD index, KSTOPOLOGY_CONNECTION* connection) PURE;
  STDMETHOD(get_NodeName)(THIS_ DWORD node, WCHAR* name, DWORD bufferSize, DWORD* nameLength) PURE;
  STDMETHOD(get_NumNodes)(THIS_ DWORD* count) PURE;
  STDMETHOD(get_NodeType)(THIS_ DWORD node, GUID* type) PURE;
  STDMETHOD(CreateNodeInstance)(THIS_ DWORD node, REFIID iid, void** object) PURE;
};
#undef INTERFACE

namespace platform::win32 {

constexpr CLSID kClsidSystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr CLSID kClsidVideoInputDeviceCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr IID kIidCreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr IID kIidPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID kIidBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID kIidKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID kIidKsTopologyInfo = {0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

}  // namespace platform::win32
