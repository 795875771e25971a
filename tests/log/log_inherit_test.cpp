// The log file is never inherited by a program the host starts: on Linux an exec'd shell does not
// have its descriptor; on Windows the log's handle is not inheritable, and a program started to
// inherit handles has none to the log's file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "log/log.h"
#include "support/log_fixture.h"

namespace hltest {
namespace {

using LogInheritTest = LogTest;

#if defined(_WIN32)
// Every handle value of this process that refers to the same file as path (volume and file index).
std::vector<HANDLE> HandlesTo(const std::string& path) {
  std::vector<HANDLE> found;
  HANDLE probe = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION want{};
  if (probe == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(probe, &want)) return found;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD flags = 0;
    if (h == probe || !GetHandleInformation(h, &flags) || GetFileType(h) != FILE_TYPE_DISK) continue;
    if (GetFileInformationByHandle(h, &info) && info.dwVolumeSerialNumber == want.dwVolumeSerialNumber &&
        info.nFileIndexHigh == want.nFileIndexHigh && info.nFileIndexLow == want.nFileIndexLow)
      found.push_back(h);
  }
  CloseHandle(probe);
  return found;
}

// Whether a program started with inheritance has a handle at value that refers to path: its
// handle is copied back from the suspended child, which never runs.
bool ChildInherits(HANDLE value, const std::string& path) {
  char program[MAX_PATH];
  if (GetModuleFileNameA(nullptr, program, sizeof program) == 0) return true;
  char commandLine[] = "child --gtest_list_tests";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(program, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &child))
    return true;
  HANDLE copy = nullptr;
  bool same = false;
  if (DuplicateHandle(child.hProcess, value, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    same = HandlesTo(path).size() > 1;  // the log's own handle and the copy
    CloseHandle(copy);
  }
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return same;
}

TEST_F(LogInheritTest, ProgramsTheHostStartsDoNotInheritTheLog) {
  hl::LOG_Init(path_.c_str());
  const std::vector<HANDLE> handles = HandlesTo(path_);
  ASSERT_EQ(handles.size(), 1u) << "the log's own handle";
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(handles[0], &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  EXPECT_FALSE(ChildInherits(handles[0], path_)) << "a started program has the log's handle";
}
#else
TEST_F(LogInheritTest, ProgramsTheHostStartsDoNotInheritTheLog) {
  hl::LOG_Init(path_.c_str());
  int fd = -1;
  const auto target = std::filesystem::canonical(path_);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == target) fd = std::stoi(entry.path().filename());
  }
  ASSERT_GE(fd, 0);
  // The shell that system() starts looks for the number in its own descriptors.
  const std::string probe = "[ ! -e /proc/$$/fd/" + std::to_string(fd) + " ]";
  EXPECT_EQ(std::system(probe.c_str()), 0) << "descriptor " << fd << " was inherited";
}
#endif

}  // namespace
}  // namespace hltest
