// The platform table's contract run against the native Windows backend under Wine: the camera
// is the simulated camera filter, listed by Wine's device enumerator and bound by its COM
// runtime, so that each request passes the backend's adapter and the COM call as on Windows.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_filter.h"
#include "fake_registry.h"
#include "platform/contract_cases.h"

namespace {

const platform::Table& Native() { return platform::NativeTable(); }
constexpr char kDevice[] = "Contract Camera";

platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void NoCamera() {
  ASSERT_TRUE(SUCCEEDED(Native().coInitialize()));
  ASSERT_EQ(FakeRegisterServer(), 1);
  FakeRemoveDevices();
  FakeFilterUnplug(kDevice, 0);
}

void CloseWorld() {
  FakeRemoveDevices();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  Native().coUninitialize();
}

void Open() {
  NoCamera();
  // Node 1 is the extension unit, nodes 0 and 2 of other types.
  ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Contract Camera;Nodes=-x-"), 1);
  contract::BindFirstCamera(Native(), &gFilter, &gControl);
}

void Unplug() { FakeFilterUnplug(kDevice, 1); }

void Close() {
  Native().release(gControl);
  Native().release(gFilter);
  gControl = gFilter = nullptr;
  FakeFilterUnplug(kDevice, 0);
  CloseWorld();
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return Native().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

void PlainThenNumberName() {
  NoCamera();
  ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Plain;Interfaces="), 1);
  ASSERT_EQ(FakeAddDevice("dev01", "FriendlyName#=5"), 1);
}

// The lock is a mutex named after the device path, owned by a thread: the other holder is a
// thread of this test that takes the same camera's (or the other camera's) lock, by path, for a
// control of its own, and lets go or ends while holding it. The backend keeps its mutexes by
// control and never calls through one, so the holder's control is a stand-in.
constexpr char16_t kPath[] = u"\\\\?\\USB#VID_1D6B&PID_0102&MI_00#7&1A2B3C4D&0&0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL";
constexpr char16_t kSamePathOtherCase[] = u"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#7&1a2b3c4d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
constexpr char16_t kOtherPath[] = u"\\\\?\\USB#VID_1D6B&PID_0102&MI_00#7&1A2B3C4D&0&0001#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL";
int gCameraKey = 0, gHolderKey = 0, gOtherKey = 0;
platform::Object* Key(int& key) { return reinterpret_cast<platform::Object*>(&key); }

struct Holder {
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  enum { kStarting, kHolding, kLetGo, kEnd } state = kStarting;
};
Holder gHolder;

void Tell(int state) {
  {
    std::lock_guard<std::mutex> hold(gHolder.lock);
    gHolder.state = static_cast<decltype(gHolder.state)>(state);
  }
  gHolder.changed.notify_all();
}

void HoldElsewhere(bool other) {
  gHolder.state = Holder::kStarting;
  gHolder.thread = std::thread([other] {
    const platform::Hresult held = Native().lockCamera(Key(gHolderKey), other ? kOtherPath : kSamePathOtherCase, 0);
    EXPECT_EQ(held, platform::HR_OK);
    Tell(Holder::kHolding);
    std::unique_lock<std::mutex> wait(gHolder.lock);
    gHolder.changed.wait(wait, [] { return gHolder.state == Holder::kLetGo || gHolder.state == Holder::kEnd; });
    if (gHolder.state == Holder::kLetGo) Native().unlockCamera(Key(gHolderKey));
  });
  std::unique_lock<std::mutex> wait(gHolder.lock);
  gHolder.changed.wait(wait, [] { return gHolder.state != Holder::kStarting; });
}

void ReleaseElsewhere() {
  Tell(Holder::kLetGo);
  gHolder.thread.join();
}

void EndElsewhere() {
  Tell(Holder::kEnd);
  gHolder.thread.join();  // the thread ends owning the mutex: it is abandoned
}

// A mutex that its thread left behind: its handle closed by a thread that does not own it.
void CloseElsewhere() { std::thread([] { Native().unlockCamera(Key(gHolderKey)); }).join(); }

TEST(PlatformContract, Win32BackendUnderWine) {
  contract::RunContract({.open = Open, .unplug = Unplug, .close = Close, .request = Request});
  Open();
  contract::RunTopologyAndTextContractOn(Native(), gFilter);
  contract::RunEnumerationContract(Native(), u"Contract Camera");
  Close();
  contract::RunOtherWorldsContract(Native(), {.none = NoCamera, .plainThenNumberName = PlainThenNumberName,
                                              .close = CloseWorld});
}

TEST(PlatformContract, Win32BackendLockUnderWine) {
  contract::RunLockContract(Native(), {.control = Key(gCameraKey), .path = kPath, .otherCamera = Key(gOtherKey),
                                       .otherPath = kOtherPath, .holdElsewhere = HoldElsewhere,
                                       .releaseElsewhere = ReleaseElsewhere, .endElsewhere = EndElsewhere,
                                       .closeElsewhere = CloseElsewhere, .afterEnded = platform::HR_FALSE});
}

}  // namespace
