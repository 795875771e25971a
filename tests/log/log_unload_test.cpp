// The shipped library closes a log the host left open when it is unloaded, keeping every line.
#include <filesystem>
#include <regex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "log/log_fixture.h"
#include "support/loaded_library.h"

namespace hltest {
namespace {

using LogInitFn = void(HL_TEST_API*)(const char*);
using DevCountFn = int(HL_TEST_API*)();

// Whether any handle of this process still has the file open.
bool OpenInThisProcess(const std::string& path) {
#if defined(_WIN32)
  // Our only other handle would be the library's; it shares, so an exclusive open fails while it lives.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(h);
  return false;
#else
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == target) return true;
  }
  return false;
#endif
}

using LogUnloadTest = LogTest;

TEST_F(LogUnloadTest, UnloadClosesLeftOpenLogWithEveryLine) {
  LoadedLibrary library(HARROWLENSIO_LIBRARY_PATH);
  ASSERT_TRUE(library.Loaded()) << HARROWLENSIO_LIBRARY_PATH;
  const auto logInit = library.Symbol<LogInitFn>("LOG_Init");
  const auto devCount = library.Symbol<DevCountFn>("GetQRXUVCDevCount");
  ASSERT_NE(logInit, nullptr);
  ASSERT_NE(devCount, nullptr);

  logInit(path_.c_str());
  const int listed = devCount();
  EXPECT_TRUE(OpenInThisProcess(path_));
  library.Unload();

  const std::string bytes = Bytes();
  EXPECT_FALSE(OpenInThisProcess(path_));
#if defined(_WIN32)
  // Closed, so nothing keeps it from being deleted.
  EXPECT_TRUE(DeleteFileA(path_.c_str()));
#endif
  // The enumeration sees whatever capture devices the machine (or Wine's prefix, where tests
  // of the fake filter register some) has at the moment; with none it logs "CreateClassEnumerator
  // fails". An enumeration that listed nothing logged at least one failure, and every line is whole.
  const std::regex lines(R"((\[0\]> [^\r\n]+\([0-9]+\):Debug [^\r\n]+\r\n)*)");
  EXPECT_TRUE(std::regex_match(bytes, lines)) << bytes;
  if (listed == 0) {
    EXPECT_NE(bytes, "");
  }
}

TEST_F(LogUnloadTest, LoadAndUnloadWithoutCallsCreatesNoFile) {
  namespace fs = std::filesystem;
  // The library sees an empty working folder of its own.
  const fs::path folder = fs::path(TempPath("folder"));
  fs::create_directories(folder);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  {
    LoadedLibrary library(HARROWLENSIO_LIBRARY_PATH);
    EXPECT_TRUE(library.Loaded());
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove(folder);
}

}  // namespace
}  // namespace hltest
