// The simulated camera filter as Wine's COM runtime serves it: created through its class id,
// answering property requests from the bridge model, listed by Wine's device enumerator in key
// order and configured from each device's property bag when a moniker binds it.
#include <windows.h>
// windows.h first: the DirectShow and kernel-streaming headers build on its types.
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_filter.h"
#include "fake_registry.h"

namespace {

// Drives the simulated filter directly, without the library, to show that COM, the device
// enumerator and the bridge model behave as the other tests rely on. One test creates the object
// by class id, writes and queries a register and reads the request log. The other registers three
// devices, walks Wine's monikers and sends each filter that has a control the same write. The
// request log and the bridge registers outlive the filter objects, so both tests check them after
// the release. The fixture clears devices and log before each test and expects no live object
// after it.
constexpr CLSID kProxy = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID kKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kPrimarySet = {0xA917C75D, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
// The Win32 errors ERROR_SET_NOT_FOUND (1170) and ERROR_MORE_DATA (234) as HRESULTs.
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492);
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EA);

class FakeFilter : public testing::Test {
 protected:
  // The class must be in the registry before a test calls CoCreateInstance. Devices and requests
  // left by an earlier test would upset the listing order and the request counts, so both are
  // cleared here.
  void SetUp() override {
    ASSERT_EQ(FakeRegisterServer(), 1);
    FakeRemoveDevices();
    FakeFilterClearRequests();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  // The live-object count comes last, so a reference that a test forgot to release fails here.
  void TearDown() override {
    CoUninitialize();
    FakeRemoveDevices();
    EXPECT_EQ(FakeFilterLiveObjects(), 0);
  }
};

// The zero-initialised header leaves Reserved at 0. The size is 32 bytes: set 16, then id, flags,
// node and Reserved with 4 each.
KSP_NODE Header(ULONG id, ULONG flags, ULONG node) {
  KSP_NODE h{};
  h.Property.Set = kPrimarySet;
  h.Property.Id = id;
  h.Property.Flags = flags;
  h.NodeId = node;
  return h;
}

TEST_F(FakeFilter, AnswersPropertyRequestsThroughCom) {
  IKsControl* control = nullptr;
  ASSERT_EQ(CoCreateInstance(kProxy, nullptr, CLSCTX_INPROC_SERVER, kKsControl, reinterpret_cast<void**>(&control)), S_OK);
  EXPECT_EQ(FakeFilterLiveObjects(), 1);

  KSP_NODE set = Header(4, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 0);
  // Byte 0 is 0x20 for a write, bytes 1 and 2 are the address with the low byte first, and byte 3
  // is the value: 07 81 05 puts 0x05 into register 0x8107.
  std::uint8_t write[4] = {0x20, 0x07, 0x81, 0x05};
  ULONG returned = 99;
  EXPECT_EQ(control->KsProperty(&set.Property, sizeof set, write, sizeof write, &returned), S_OK);
  KSP_NODE get = Header(4, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 0);
  // A GET with no buffer asks for the length: it fails with "more data" and reports the 4 bytes
  // needed.
  EXPECT_EQ(control->KsProperty(&get.Property, sizeof get, nullptr, 0, &returned), kMoreData);
  EXPECT_EQ(returned, 4u);
  control->Release();

  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  // An object created straight from the class id never went through Load, so its bridge state is
  // filed under the empty device name.
  EXPECT_EQ(FakeFilterRegister("", 0x8107), 0x05);
  ASSERT_EQ(FakeFilterRequestCount(), 2);
  FakeRequest r{};
  ASSERT_EQ(FakeFilterRequestAt(0, &r), 1);
  EXPECT_EQ(r.headerLength, 32u);
  EXPECT_EQ(std::memcmp(r.header, &set, 32), 0);
  EXPECT_EQ(r.dataLength, 4u);
  EXPECT_EQ(std::memcmp(r.sent, write, 4), 0);
  EXPECT_EQ(r.status, S_OK);
  ASSERT_EQ(FakeFilterRequestAt(1, &r), 1);
  EXPECT_EQ(std::memcmp(r.header, &get, 32), 0);
  EXPECT_EQ(r.dataNull, 1);
  EXPECT_EQ(r.status, kMoreData);
  EXPECT_EQ(r.bytesReturned, 4u);
  EXPECT_EQ(FakeFilterRequestAt(2, &r), 0);
}

struct Listed {
  std::string name;
  bool hasControl;
  HRESULT primaryWrite;  // a register write in the primary set to node 1
};

// Wine's own enumerator and monikers: the devices in key order, each filter set up by Load.
TEST_F(FakeFilter, WineListsDevicesInKeyOrderAndBindsThemWithTheirSettings) {
  // Added out of order, so that only sorting by key name can give A, B, C. In "-x" the extension
  // unit is node 1, the node written to below.
  ASSERT_EQ(FakeAddDevice("dev02", "FriendlyName=Cam C;Nodes=-x"), 1);
  ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Cam A;Interfaces="), 1);
  ASSERT_EQ(FakeAddDevice("dev01", "FriendlyName=Cam B;Nodes=-x;Answers=alternate"), 1);
  // Cam A has no interfaces, so its status is never compared. Cam B answers only the alternate set
  // and refuses the primary write; Cam C accepts it.
  const std::vector<Listed> expected = {{"Cam A", false, 0}, {"Cam B", true, kSetNotFound}, {"Cam C", true, S_OK}};

  ICreateDevEnum* devices = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devices)),
            S_OK);
  IEnumMoniker* monikers = nullptr;
  // An empty category gives S_FALSE and no enumerator, which is also a success code, so the test
  // asks for S_OK itself.
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
  devices->Release();

  std::size_t seen = 0;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    // Stops the test before an unexpected fourth device would index past the end of expected.
    ASSERT_LT(seen, expected.size());
    const Listed& want = expected[seen++];
    IPropertyBag* bag = nullptr;
    // The property bag gives the name without creating the filter; BindToObject below creates it.
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
    ASSERT_EQ(V_VT(&name), VT_BSTR);
    char text[64] = "";
    WideCharToMultiByte(CP_ACP, 0, V_BSTR(&name), -1, text, sizeof text, nullptr, nullptr);
    EXPECT_EQ(text, want.name);
    VariantClear(&name);
    bag->Release();

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    moniker->Release();
    IKsControl* control = nullptr;
    EXPECT_EQ(SUCCEEDED(filter->QueryInterface(kKsControl, reinterpret_cast<void**>(&control))), want.hasControl)
        << want.name;
    if (control != nullptr) {
      KSP_NODE set = Header(4, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 1);
      std::uint8_t write[4] = {0x20, 0x3D, 0xB0, 0x22};
      ULONG returned = 0;
      // The bytes address register 0xB03D with the value 0x22, which the register checks after the
      // loop look for.
      EXPECT_EQ(control->KsProperty(&set.Property, sizeof set, write, sizeof write, &returned), want.primaryWrite)
          << want.name;
      control->Release();
    }
    filter->Release();
  }
  monikers->Release();
  EXPECT_EQ(seen, expected.size());
  EXPECT_EQ(FakeFilterRegister("Cam C", 0xB03D), 0x22);
  // The refused write must leave Cam B's register as it was at power-up.
  EXPECT_EQ(FakeFilterRegister("Cam B", 0xB03D), 0x00);

  // Requests carry the device that the property bag named.
  ASSERT_EQ(FakeFilterRequestCount(), 2);
  FakeRequest r{};
  // Cam A offered no control and logged nothing, so the first entry is Cam B's refused write.
  ASSERT_EQ(FakeFilterRequestAt(0, &r), 1);
  EXPECT_STREQ(r.device, "Cam B");
  ASSERT_EQ(FakeFilterRequestAt(1, &r), 1);
  EXPECT_STREQ(r.device, "Cam C");
}

}  // namespace
