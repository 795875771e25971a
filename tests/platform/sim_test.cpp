// The simulated platform itself, where a fault in it would mislead the library's tests or wear
// down a host that soaks the simulated library: the call log and its switch, reference counts
// and their bound, fault injection, COM counts, and calls from several threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// The sanitizer build runs some thirty times slower: it soaks a twentieth as long.
constexpr int kSoakShare = 20;
#else
// The soak at its full length: 100000 enumerations and 20000 autofocus modes.
constexpr int kSoakShare = 1;
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#endif
#endif

#include "harrowlensio.h"
#include "platform/node_header.h"
#include "platform/sim/sim.h"
#include "support/alloc_fault.h"
#include "support/attach_sim.h"
#include "support/loaded_library.h"
#include "support/sim_fixture.h"

namespace {

using sim::Op;

// Each test gets a freshly installed world and calls the platform table directly, so that a
// failure here points at the simulation and not at the library built on it.
class SimPlatform : public ::testing::Test {
 protected:
  // Installed without an argument, the world keeps its call log, which CallsOf reads in the tests
  // below.
  void SetUp() override { sim::Install(); }
  void TearDown() override { sim::Uninstall(); }

  // A control of the first device, obtained as the library would.
  platform::Object* Control() {
    platform::Object* filter = hltest::FilterOf(0);
    // Stays null when the query fails, which a test below relies on to see that no object was
    // answered.
    platform::Object* control = nullptr;
    sim::SimTable().queryControl(filter, &control);
    // The control holds without its filter, so only the control's reference is left, and the
    // caller must release it.
    sim::SimTable().release(filter);
    return control;
  }

  // Fills the 32 bytes of a node request: the property set in bytes 0 to 15, then selector, flags,
  // node and a zero word, four bytes each. Taking the array by reference lets the compiler refuse
  // a buffer of another size.
  static void Header(std::uint8_t (&h)[32], std::uint32_t selector, std::uint32_t flags, std::uint32_t node) {
    const std::uint8_t primary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                      0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
    std::copy(primary, primary + 16, h);
    for (int i = 0; i < 4; ++i) {
      // Written byte by byte, lowest first, whatever the host's byte order: flags 0x10000002
      // become 02 00 00 10 in bytes 20 to 23.
      h[16 + i] = static_cast<std::uint8_t>(selector >> (8 * i));
      h[20 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
      h[24 + i] = static_cast<std::uint8_t>(node >> (8 * i));
      h[28 + i] = 0;
    }
  }
};

TEST_F(SimPlatform, LogsRequestBytesAsSentAndReturned) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera(u"Cam", sim::Answers::Primary, 2));
  // The register that the block below names: its address travels in bytes 1 and 2, low byte first,
  // so 07 81 is 0x8107, and the value comes back in byte 3.
  d.bridge.regs[0x8107] = 0x5A;
  platform::Object* control = Control();
  std::uint8_t h[32];
  // Type 2 is a SET and type 1 a GET; the high bit group marks a request to a topology node.
  Header(h, 4, 0x10000002, 2);
  std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  std::uint32_t count = 99;
  ASSERT_EQ(sim::SimTable().ksProperty(control, h, 32, block, 4, &count), 0);
  Header(h, 4, 0x10000001, 2);
  // A GET without a buffer asks for the length: it is answered with "more data" and the 4 bytes
  // needed, not with success.
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_MORE_DATA);
  EXPECT_EQ(count, 4u);
  std::uint8_t reply[4] = {};
  ASSERT_EQ(sim::SimTable().ksProperty(control, h, 32, reply, 4, &count), 0);
  EXPECT_EQ(reply[3], 0x5A);

  // CallsOf picks out the property requests in the order made: the SET, the length query, the GET.
  // The calls that Control made to get here are logged under other operations.
  auto calls = sim::CallsOf(Op::KsProperty);
  ASSERT_EQ(calls.size(), 3u);
  // The log must hold its own copy of the bytes as they were at the call, since callers reuse
  // their buffers, as the header is reused here.
  EXPECT_EQ(calls[0].dataSent, (std::vector<std::uint8_t>{0x00, 0x07, 0x81, 0x00}));
  EXPECT_EQ(calls[0].header[16], 4);
  EXPECT_EQ(calls[0].header[20], 0x02);
  EXPECT_EQ(calls[0].headerLength, 32u);
  EXPECT_TRUE(calls[1].dataNull);
  EXPECT_EQ(calls[1].bytesReturned, 4u);
  EXPECT_EQ(calls[2].dataReturned[3], 0x5A);
  EXPECT_EQ(calls[2].device, 0);
  sim::SimTable().release(control);
}

TEST_F(SimPlatform, ADevicesReferenceOutlivesTheDevicesAddedAfterIt) {
  sim::Device& first = sim::AddDevice(sim::BridgeCamera(u"First"));
  // Enough additions to make a container that moves its elements do so; the name written through
  // the old reference would then not show up in devices[0].
  for (int i = 0; i < 64; ++i) sim::AddDevice(sim::PlainWebcam());
  first.friendlyName = u"Still first";
  EXPECT_EQ(sim::TheWorld().devices[0].friendlyName, u"Still first");
}

TEST_F(SimPlatform, CountsReferencesAndFlagsOverRelease) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 1);
  // Without a device index the count covers every device. Zero here shows that Control gave its
  // filter back.
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Filter), 0);
  sim::SimTable().release(control);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  // Released twice on purpose: the simulation still knows the dead object, counts the mistake and
  // carries on.
  sim::SimTable().release(control);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 1);
}

TEST_F(SimPlatform, FaultHitsOnlyTheNthMatchingCall) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  // Both conditions must match before a call counts. Of the four queries below the first is match
  // 1 and passes, the one on selector 5 is no match, the third is match 2 and fails, and the last
  // passes because the fault hits once.
  sim::Inject(sim::FailRequest(sim::RequestKind::LengthQuery).Nth(2).OnSelector(4).Reporting(0xFFFFFFFFu));
  std::uint8_t h[32];
  std::uint32_t count = 0;
  Header(h, 4, 0x10000001, 2);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_MORE_DATA);
  EXPECT_EQ(count, 4u);
  Header(h, 5, 0x10000001, 2);  // another selector does not count
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_MORE_DATA);
  Header(h, 4, 0x10000001, 2);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_FAIL);
  EXPECT_EQ(count, 0xFFFFFFFFu);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_MORE_DATA);
  sim::SimTable().release(control);
}

TEST_F(SimPlatform, CountsComPerThreadAndFlagsUninitialisingTheHosts) {
  const platform::Table& t = sim::SimTable();
  // Plays the host that initialised COM on this thread before it called the library.
  sim::HostCoInitialize();
  EXPECT_EQ(t.coInitialize(), platform::HR_FALSE);  // already initialised by the host
  // Pairs with the coInitialize that answered HR_FALSE: that answer too is a success and has to be
  // balanced.
  t.coUninitialize();
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 0);
  t.coUninitialize();  // would undo the host's own initialisation
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 1);

  // A new thread starts with counts of its own, so its first initialisation answers HR_OK although
  // this thread is initialised already.
  std::thread other([&] {
    EXPECT_EQ(t.coInitialize(), platform::HR_OK);
    EXPECT_EQ(sim::ComOfThisThread().libraryInits, 1);
  });
  other.join();
  // Still 1: the other thread's initialisation was not added, and the uninitialisations above took
  // nothing off, since this counts calls made and not those still open.
  EXPECT_EQ(sim::ComOfThisThread().libraryInits, 1);
}

TEST_F(SimPlatform, EmptyCategoryAnswersFalseWithoutEnumerator) {
  // Left unset, so that the null checked below must have been written by the call itself.
  platform::Object *devEnum, *monikers;
  ASSERT_EQ(sim::SimTable().createSystemDeviceEnum(&devEnum), 0);
  // HR_FALSE is a success code in COM: a caller that tests only for failure would go on to use the
  // null enumerator.
  EXPECT_EQ(sim::SimTable().createVideoInputEnum(devEnum, &monikers), platform::HR_FALSE);
  EXPECT_EQ(monikers, nullptr);
  sim::SimTable().release(devEnum);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::DeviceEnum), 0);
}

TEST_F(SimPlatform, FaultBuildersSayWhichCallsFailAndHow) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  std::uint8_t set[32], get[32];
  Header(set, 4, 0x10000002, 2);
  Header(get, 4, 0x10000001, 2);
  std::uint8_t block[4] = {};
  std::uint32_t count = 0;
  // The count starts at 7, which no check below expects, so a reported length can only come from
  // this call. Null data turns the request into a length query.
  auto request = [&](std::uint8_t* h, void* data) {
    count = 7;
    return sim::SimTable().ksProperty(control, h, 32, data, data ? 4 : 0, &count);
  };

  // With no Nth given, the fault takes the first match. The GET that comes before does not use it
  // up.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Answering(platform::HR_POINTER));
  EXPECT_EQ(request(get, block), 0);  // a GET is not a SET
  EXPECT_EQ(request(set, block), platform::HR_POINTER);
  EXPECT_EQ(request(set, block), 0);  // only the first

  // Changes only the reported length; the status stays the one the model gives.
  sim::Inject(sim::ReportBytes(sim::RequestKind::LengthQuery, 0xFFFF));
  EXPECT_EQ(request(get, nullptr), platform::HR_ERROR_MORE_DATA);  // answered as the model does
  EXPECT_EQ(count, 0xFFFFu);

  // With a log, a fault counts the calls in it: a fresh start empties both.
  sim::TheWorld().calls.clear();
  sim::TheWorld().faults.clear();
  // Four requests were made above. Had they stayed in the log, the next one would be the fifth and
  // fail already; from an empty log the first passes and the second and all later ones fail, GET
  // or SET alike.
  sim::Inject(sim::Fail(Op::KsProperty).Nth(2).FromThenOn());
  EXPECT_EQ(request(get, block), 0);
  EXPECT_EQ(request(get, block), platform::HR_FAIL);
  EXPECT_EQ(request(set, block), platform::HR_FAIL);
  sim::SimTable().release(control);
}

TEST_F(SimPlatform, OneControlObjectAnswersTheSameObjectWithOneMoreReference) {
  sim::AddDevice(sim::BridgeCamera()).oneControlObject = true;
  platform::Object* first = Control();
  platform::Object* second = Control();
  EXPECT_EQ(second, first);
  // Two queries, one object, two references: each caller releases its own, and the object lives
  // until the second release.
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 2);
  sim::SimTable().release(first);
  sim::SimTable().release(second);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 0);
  // Once it is gone, the next query makes a new one.
  platform::Object* third = Control();
  // The address can be told apart because a released object is kept for a while and not reused at
  // once.
  EXPECT_NE(third, first);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 1);
  // A failing query answers no object, also while one lives.
  sim::TheWorld().calls.clear();
  // The three queries made above are out of the log by now, so this first-match fault meets the
  // next one.
  sim::Inject(sim::Fail(Op::QueryControl));
  EXPECT_EQ(Control(), nullptr);
  // The failed query must not leave an extra reference on the object that lives.
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 1);
  sim::SimTable().release(third);
}

TEST_F(SimPlatform, WithoutLogCountsFaultsFromInjectionAndRequestsAllocateNothing) {
  // Replaces the logging world of SetUp with one that keeps no calls.
  sim::Install(sim::CallLog::Off);
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  std::uint8_t set[32], get[32];
  Header(set, 4, 0x10000002, 2);
  Header(get, 4, 0x10000001, 2);
  std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  std::uint32_t count = 0;
  ASSERT_EQ(sim::SimTable().ksProperty(control, set, 32, block, 4, &count), 0);
  ASSERT_EQ(sim::SimTable().ksProperty(control, get, 32, block, 4, &count), 0);

  // Without a log the count starts at the injection: the GET above is not counted, so the first
  // one below passes and the second fails. Counted from the start, the first below would fail.
  sim::Inject(sim::FailRequest(sim::RequestKind::Get).Nth(2));
  EXPECT_EQ(sim::SimTable().ksProperty(control, get, 32, block, 4, &count), 0);
  EXPECT_EQ(sim::SimTable().ksProperty(control, get, 32, block, 4, &count), platform::HR_FAIL);

  // Armed over a SET, a length query and a GET, so that an allocation in any of the three paths
  // shows as a throw.
  hltest::FailAllocation(1);  // the next allocation throws
  EXPECT_NO_THROW({
    sim::SimTable().ksProperty(control, set, 32, block, 4, &count);
    sim::SimTable().ksProperty(control, get, 32, nullptr, 0, &count);
    sim::SimTable().ksProperty(control, get, 32, block, 4, &count);
  });
  // Disarmed before the checks below, which may allocate themselves.
  hltest::FailAllocation(0);
  EXPECT_TRUE(sim::TheWorld().calls.empty());
  sim::SimTable().release(control);
}

TEST_F(SimPlatform, KeepsReleasedObjectsBoundedAndTheLatestRecognisable) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* kept = sim::HeldFilter(0);
  // Ten times what is kept, so that objects must be recycled many times over and a list that only
  // grows breaks the bound.
  constexpr int kRounds = 10 * sim::kReleasedObjectsKept;
  platform::Object* last = nullptr;
  for (int i = 0; i < kRounds; ++i) {
    last = sim::HeldFilter(0);
    sim::SimTable().release(last);
  }
  const sim::World& w = sim::TheWorld();
  // The one on top leaves room for the filter still held.
  EXPECT_LE(w.objects.size() + w.spare.size(), 2u * sim::kReleasedObjectsKept + 1);
  // Still handed out in order, the live one first.
  EXPECT_EQ(w.objects.front(), reinterpret_cast<sim::Object*>(kept));
  // The latest release is the one a faulty caller is likeliest to use again, so recycling must
  // take older objects first.
  EXPECT_EQ(w.objects.back(), reinterpret_cast<sim::Object*>(last));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Filter), 1);

  platform::Object* control = nullptr;
  // The query succeeds but is counted as a call on a dead object, and the control it answers is a
  // real reference that is released below. A property request on a released control is refused
  // instead.
  EXPECT_EQ(sim::SimTable().queryControl(last, &control), 0);  // on a released filter
  sim::SimTable().release(last);
  EXPECT_EQ(w.callsOnDeadObjects, 1);
  EXPECT_EQ(w.releasesOfDeadObjects, 1);
  sim::SimTable().release(control);
  sim::SimTable().release(kept);
}

// Threads that each walk the enumeration and ask the bridge, through the table at once.
TEST_F(SimPlatform, AnswersManyThreadsAtOnce) {
  sim::AddDevice(sim::BridgeCamera()).bridge.regs[0x8107] = 0x5A;
  constexpr int kThreads = 8, kRounds = 200;
  // One slot for each thread, so that the threads share no counter.
  std::vector<int> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        sim::SimTable().coInitialize();
        platform::Object* control = Control();
        std::uint8_t h[32];
        Header(h, 4, 0x10000001, 2);
        std::uint8_t reply[4] = {0x00, 0x07, 0x81, 0x00};
        std::uint32_t count = 0;
        // A success must also report the full 4 bytes; a mix-up between threads could spoil
        // either.
        if (sim::SimTable().ksProperty(control, h, 32, reply, 4, &count) != 0 || count != 4) ++wrong[t];
        sim::SimTable().release(control);
        sim::SimTable().coUninitialize();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control) + sim::LiveReferences(sim::ObjectKind::Filter), 0);
  // 8 threads of 200 rounds make 1600 entries; fewer would mean that simultaneous calls lost some.
  EXPECT_EQ(sim::CallsOf(Op::KsProperty).size(), std::size_t{kThreads * kRounds});
  EXPECT_EQ(sim::TheWorld().callsOnDeadObjects + sim::TheWorld().releasesOfDeadObjects, 0);
}

// A camera unplugged and plugged in again: passed over by the enumeration while it is away, every
// request on a reference from before answering as gone for good, listed again with its bridge as
// at power-up (a press from before is not seen), each change counted.
class SimWorld : public hltest::SimTest {};

TEST_F(SimWorld, ACameraThatLeavesIsPassedOverAndComesBackAsANewRegistration) {
  sim::AddDevice(sim::BridgeCamera(u"Stays"));
  sim::AddDevice(sim::BridgeCamera(u"Roams"));
  // Held to the end, to show that it stays dead even after the camera is back.
  platform::Object* before = hltest::AttachSim(1);  // a reference from before it left
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  // Pressed and not read, so the latch is still set when the camera leaves.
  ASSERT_TRUE(sim::Press("Roams", 0x05));
  EXPECT_EQ(sim::DeviceChanges(), 0u);

  ASSERT_TRUE(sim::Leave("Roams"));
  EXPECT_FALSE(sim::Leave("Roams")) << "none of that name is left to leave";
  EXPECT_FALSE(sim::Press("Roams", 0x01));
  EXPECT_EQ(sim::DeviceChanges(), 1u);
  // Index 1 exists only in the list made before the camera left: the library has not been asked to
  // enumerate again.
  ASSERT_EQ(AttachUVCDeviceByIndex(1), 1);
  sim::TheWorld().calls.clear();
  EXPECT_EQ(GetGPIOStatus(), 0);
  // One request and no more: the library gives up at the first answer that the device is gone.
  ASSERT_EQ(sim::CallsOf(Op::KsProperty).size(), 1u);
  EXPECT_EQ(sim::CallsOf(Op::KsProperty)[0].status, platform::HR_ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(GetQRXUVCDevCount(), 1);
  char name[16] = {};
  GetDevFriendlyNameByIndex(0, name, sizeof name);
  EXPECT_STREQ(name, "Stays");

  ASSERT_TRUE(sim::Return("Roams"));
  EXPECT_FALSE(sim::Return("Roams"));
  // The refused Leave and Return changed nothing and are not counted.
  EXPECT_EQ(sim::DeviceChanges(), 2u);
  // A new enumeration has to come before the attach, which otherwise would pick the registration
  // from before.
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  ASSERT_EQ(AttachUVCDeviceByIndex(1), 1);
  EXPECT_EQ(GetGPIOStatus(), 0) << "the latches of before it left";
  ASSERT_TRUE(sim::Press("Roams", 0x01));
  EXPECT_EQ(GetGPIOStatus(), 1);
  sim::TheWorld().calls.clear();
  std::uint8_t h[32] = {};
  const std::uint32_t set = platform::KSPROPERTY_TYPE_SET | platform::KSPROPERTY_TYPE_TOPOLOGY;
  platform::EncodeNodeHeader({.set = sim::XU_SET_PRIMARY, .id = 4, .flags = set, .nodeId = 2}, h);
  std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  std::uint32_t returned = 0;
  // The camera is connected again, yet this reference belongs to its former registration and must
  // not come back to life with it.
  EXPECT_EQ(sim::SimTable().ksProperty(before, h, sizeof h, block, sizeof block, &returned),
            platform::HR_ERROR_DEVICE_NOT_CONNECTED);
  sim::SimTable().release(before);
}

// Bytes allocated and not yet freed, the simulated library's included. Windows: the process's
// committed private memory, in pages (Wine's heap walk does not see every block).
std::size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
#else
  // Bytes in use only, so free memory that the allocator holds on to does not look like growth.
  // The fields of mallinfo2 are size_t, where those of mallinfo are int and can wrap.
  return mallinfo2().uordblks;
#endif
}

using IntFn = int(HL_TEST_API*)();
using ModeFn = int(HL_TEST_API*)(unsigned int);

// The simulated library as a host loads it, with its default scenario's two bridge cameras
// listed and the first one attached.
class SimulatedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls into a library
    // that did not load.
    ASSERT_TRUE(library_.Loaded()) << HARROWLENSIO_SIM_LIBRARY_PATH;
    ASSERT_EQ(Fn<IntFn>("GetQRXUVCDevCount")(), 2);
  }
  template <typename F>
  F Fn(const char* name) {
    F f = library_.Symbol<F>(name);
    // Not fatal, as ASSERT cannot be used in a function that returns a value: a test gets null
    // back after the failure is recorded.
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

 private:
  hltest::LoadedLibrary library_{HARROWLENSIO_SIM_LIBRARY_PATH};
};

TEST_F(SimulatedLibrary, SoakKeepsMemoryFlat) {
  IntFn enumerate = Fn<IntFn>("GetQRXUVCDevCount");
  ModeFn mode = Fn<ModeFn>("SetOV5640AFMode");
  const struct {
    const char* what;
    std::function<bool()> call;
    int times;
  } kSoaks[] = {
      {"enumerations", [&] { return enumerate() == 2; }, 100000 / kSoakShare},
      {"autofocus modes", [&] { return mode(1) == 1; }, 20000 / kSoakShare},
  };
  constexpr int kBatch = 1000;
  for (const auto& soak : kSoaks) {
    for (int i = 0; i < kBatch; ++i) ASSERT_TRUE(soak.call()) << soak.what;  // the lists reach their size
    // Taken after the first batch, so that lists filled once and then reused do not count as a
    // leak.
    const std::size_t before = LiveHeapBytes();
    // The first batch counts towards the total: at full length 99 measured batches of enumerations
    // follow and 19 of autofocus modes.
    for (int done = kBatch; done < soak.times; done += kBatch) {
      for (int i = 0; i < kBatch; ++i) ASSERT_TRUE(soak.call()) << soak.what;
      const std::size_t now = LiveHeapBytes();
      // Compared with the first figure and not with the previous batch, so small losses add up: 3
      // bytes lost in each of 99000 enumerations make 297000, over the limit of 262144.
      ASSERT_LT(now, before + 256 * 1024) << "after " << done + kBatch << " " << soak.what << ": "
                                         << (now - before) / (done + 0.0) << " bytes each";
    }
  }
}

// What only the simulated library offers a host's tests: a camera that leaves and comes back,
// by name, its buttons, and the count of such changes.
TEST_F(SimulatedLibrary, ACameraLeavesAndComesBackByName) {
  using NameFn = int(HL_TEST_API*)(unsigned int, char*, unsigned int);
  using ByNameFn = int (*)(const char*);
  using PressFn = int (*)(const char*, int);
  using ChangesFn = unsigned (*)();
  auto leave = Fn<ByNameFn>("HarrowlensioSimLeave"), back = Fn<ByNameFn>("HarrowlensioSimReturn");
  auto press = Fn<PressFn>("HarrowlensioSimPress");
  auto changes = Fn<ChangesFn>("HarrowlensioSimDeviceChanges");
  // Stops before a missing export is called through a null pointer.
  ASSERT_TRUE(leave && back && press && changes);
  IntFn enumerate = Fn<IntFn>("GetQRXUVCDevCount"), gpio = Fn<IntFn>("GetGPIOStatus");
  auto name = Fn<NameFn>("GetDevFriendlyNameByIndex");
  auto attach = Fn<ModeFn>("AttachUVCDeviceByIndex");

  EXPECT_EQ(changes(), 0u);
  EXPECT_EQ(leave("Bridge Camera A"), 1);
  EXPECT_EQ(leave("No Such Camera"), 0);
  EXPECT_EQ(leave(nullptr), 0);
  EXPECT_EQ(changes(), 1u);
  // Indexes follow the cameras present: with A away, B moves up to index 0.
  ASSERT_EQ(enumerate(), 1);
  char buf[32] = {};
  name(0, buf, sizeof buf);
  EXPECT_STREQ(buf, "Bridge Camera B");
  EXPECT_EQ(back("Bridge Camera A"), 1);
  EXPECT_EQ(back("Bridge Camera A"), 0);
  EXPECT_EQ(changes(), 2u);
  ASSERT_EQ(enumerate(), 2);
  // Also shows that A is back at index 0 and is the camera read, since B would answer 4.
  EXPECT_EQ(gpio(), 0) << "camera A's snapshot latch was set before it left";
  EXPECT_EQ(press("Bridge Camera A", 0x01), 1);
  EXPECT_EQ(press("Bridge Camera A", 0x04), 1);
  // Presses gather until they are read: 0x01 and 0x04 give 5.
  EXPECT_EQ(gpio(), 5);
  EXPECT_EQ(press("No Such Camera", 0x01), 0);
  ASSERT_EQ(attach(1), 1);
  EXPECT_EQ(gpio(), 4) << "camera B's GPIO latch, set from the start";
}

TEST_F(SimulatedLibrary, ManyThreadsReadGpioAtOnce) {
  IntFn gpio = Fn<IntFn>("GetGPIOStatus");
  // Reading clears the latch, so from here on no thread may see a button.
  ASSERT_EQ(gpio(), 1);  // the pressed snapshot button, now cleared
  constexpr int kThreads = 8, kReads = 2000;
  // Each thread counts the reads that were not 0 in its own slot; 16000 reads in all must leave
  // every slot at 0.
  std::vector<int> set(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReads; ++i)
        if (gpio() != 0) ++set[t];
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(set, std::vector<int>(kThreads));
}

}  // namespace
