// A host thread cancelled while it is inside an export: the cancellation takes effect once the
// thread is back in the host, and the process and the library carry on. Linux only (POSIX
// cancellation).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>

#include <chrono>
#include <string>
#include <thread>

#include "harrowlensio.h"
#include "support/log_fixture.h"
#include "support/sim_fixture.h"

namespace hltest {
namespace {

// Every enumeration of the empty world writes a log line: a cancellation point inside the export.
void* EnumerateUntilCancelled(void*) {
  for (;;) {
    GetQRXUVCDevCount();
    pthread_testcancel();
  }
  return nullptr;
}

class CancellationTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    sim::Install(sim::CallLog::Off);
    ResetLibrary();
  }
  void TearDown() override {
    ResetLibrary();
    sim::Uninstall();
    LogTest::TearDown();
  }
};

TEST_F(CancellationTest, CancelledCallerEndsInTheHostAndTheLibraryCarriesOn) {
  LOG_Init(path_.c_str());
  for (int round = 0; round < 5; ++round) {
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, EnumerateUntilCancelled, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(pthread_cancel(thread), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
  }
  // The lock was given back and the log is whole.
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  LOG_UNInit();
  const std::string bytes = Bytes();
  const std::string ending = ":Debug CreateClassEnumerator fails\r\n";
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
    ASSERT_EQ(bytes.compare(at, 5, "[0]> "), 0) << "line " << lines;
    ASSERT_EQ(bytes.compare(end + 2 - ending.size(), ending.size(), ending), 0) << "line " << lines;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(bytes.size() % (bytes.find("\r\n") + 2), 0u) << "whole lines only";
}

}  // namespace
}  // namespace hltest
#endif
