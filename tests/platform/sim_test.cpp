// The simulated platform itself, where a fault in it would mislead the library's tests: the call
// log, reference counts, fault injection and COM counts.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/sim.h"
#include "support/attach_sim.h"

namespace {

using sim::Op;

class SimPlatform : public ::testing::Test {
 protected:
  void SetUp() override { sim::Install(); }
  void TearDown() override { sim::Uninstall(); }

  // A control of the first device, obtained as the library would.
  platform::Object* Control() {
    platform::Object* filter = hltest::FilterOf(0);
    platform::Object* control = nullptr;
    sim::SimTable().queryControl(filter, &control);
    sim::SimTable().release(filter);
    return control;
  }

  static void Header(std::uint8_t (&h)[32], std::uint32_t selector, std::uint32_t flags, std::uint32_t node) {
    const std::uint8_t primary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                      0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
    std::copy(primary, primary + 16, h);
    for (int i = 0; i < 4; ++i) {
      h[16 + i] = static_cast<std::uint8_t>(selector >> (8 * i));
      h[20 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
      h[24 + i] = static_cast<std::uint8_t>(node >> (8 * i));
      h[28 + i] = 0;
    }
  }
};

TEST_F(SimPlatform, LogsRequestBytesAsSentAndReturned) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera(u"Cam", sim::Answers::Primary, 2));
  d.bridge.regs[0x8107] = 0x5A;
  platform::Object* control = Control();
  std::uint8_t h[32];
  Header(h, 4, 0x10000002, 2);
  std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  std::uint32_t count = 99;
  ASSERT_EQ(sim::SimTable().ksProperty(control, h, 32, block, 4, &count), 0);
  Header(h, 4, 0x10000001, 2);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_MORE_DATA);
  EXPECT_EQ(count, 4u);
  std::uint8_t reply[4] = {};
  ASSERT_EQ(sim::SimTable().ksProperty(control, h, 32, reply, 4, &count), 0);
  EXPECT_EQ(reply[3], 0x5A);

  auto calls = sim::CallsOf(Op::KsProperty);
  ASSERT_EQ(calls.size(), 3u);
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

TEST_F(SimPlatform, AnswersOnlyItsSetAndItsUnitNode) {
  sim::AddDevice(sim::BridgeCamera(u"Cam", sim::Answers::Alternate, 1));
  platform::Object* control = Control();
  std::uint8_t h[32];
  std::uint32_t count = 0;
  Header(h, 4, 0x10000001, 1);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_SET_NOT_FOUND);
  Header(h, 4, 0x10000001, 0);
  EXPECT_EQ(sim::SimTable().ksProperty(control, h, 32, nullptr, 0, &count), platform::HR_ERROR_NOT_FOUND);
  sim::SimTable().release(control);
}

TEST_F(SimPlatform, CountsReferencesAndFlagsOverRelease) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Filter), 0);
  sim::SimTable().release(control);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  sim::SimTable().release(control);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 1);
}

TEST_F(SimPlatform, FaultHitsOnlyTheNthMatchingCall) {
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* control = Control();
  sim::TheWorld().faults.push_back(
      {Op::KsProperty, 2, 4u, sim::RequestKind::LengthQuery, platform::HR_FAIL, 0xFFFFFFFFu});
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
  sim::HostCoInitialize();
  EXPECT_EQ(t.coInitialize(), platform::HR_FALSE);  // already initialised by the host
  t.coUninitialize();
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 0);
  t.coUninitialize();  // would undo the host's own initialisation
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 1);

  std::thread other([&] {
    EXPECT_EQ(t.coInitialize(), platform::HR_OK);
    EXPECT_EQ(sim::ComOfThisThread().libraryInits, 1);
  });
  other.join();
  EXPECT_EQ(sim::ComOfThisThread().libraryInits, 1);
}

TEST_F(SimPlatform, EmptyCategoryAnswersFalseWithoutEnumerator) {
  platform::Object *devEnum, *monikers;
  ASSERT_EQ(sim::SimTable().createSystemDeviceEnum(&devEnum), 0);
  EXPECT_EQ(sim::SimTable().createVideoInputEnum(devEnum, &monikers), platform::HR_FALSE);
  EXPECT_EQ(monikers, nullptr);
  sim::SimTable().release(devEnum);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::DeviceEnum), 0);
}

}  // namespace
