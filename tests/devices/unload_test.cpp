// Unloading the simulated library as a host does: with cameras listed it frees their names
// (the leak checker of the sanitizer build sees any that stay), releases none of their controls
// and makes no COM call; loading and unloading with no call in between creates no file either.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_fixture.h"
#include "support/loaded_library.h"

namespace hltest {
namespace {

using DevCountFn = int(HL_TEST_API*)();
using NameFn = int(HL_TEST_API*)(unsigned int, char*, unsigned int);
using WatchFn = void (*)(void (*)(const char*));

std::vector<std::string> gSeen;
void Seen(const char* call) { gSeen.push_back(call); }

class SimulatedLibraryUnload : public ::testing::Test {
 protected:
  void SetUp() override { gSeen.clear(); }
};

TEST_F(SimulatedLibraryUnload, WithCamerasListedReleasesNothingAndMakesNoComCall) {
  LoadedLibrary library(HARROWLENSIO_SIM_LIBRARY_PATH);
  ASSERT_TRUE(library.Loaded()) << HARROWLENSIO_SIM_LIBRARY_PATH;
  auto count = library.Symbol<DevCountFn>("GetQRXUVCDevCount");
  auto name = library.Symbol<NameFn>("GetDevFriendlyNameByIndex");
  auto watch = library.Symbol<WatchFn>("HarrowlensioSimWatch");
  ASSERT_TRUE(count && name && watch);

  ASSERT_EQ(count(), 2);  // the default scenario's two bridge cameras
  char buf[64];
  EXPECT_EQ(name(1, buf, sizeof buf), 14);
  EXPECT_STREQ(buf, "Bridge Camera B");

  watch(Seen);
  library.Unload();
  EXPECT_EQ(gSeen, std::vector<std::string>{"unload"});
}

TEST_F(SimulatedLibraryUnload, WithoutCallsCreatesNoFileAndMakesNoComCall) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(UniqueTempPath("folder"));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  {
    LoadedLibrary library(HARROWLENSIO_SIM_LIBRARY_PATH);
    EXPECT_TRUE(library.Loaded());
    auto watch = library.Symbol<WatchFn>("HarrowlensioSimWatch");
    ASSERT_NE(watch, nullptr);
    watch(Seen);
  }
  fs::current_path(previous);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove(folder);
}

}  // namespace
}  // namespace hltest
