// Helpers shared by test files: files of a test's own under the temp directory, and the
// names of table-driven cases.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace hltest {

// Bytes of a file, or an empty string when it cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) { return std::ifstream(path, std::ios::binary).is_open(); }

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A name unique to this test and process, so parallel runs of other builds do not collide.
inline std::string UniqueTempPath(const std::string& tag) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + tag;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
#if defined(_WIN32)
  const int pid = _getpid();
#else
  const int pid = static_cast<int>(getpid());
#endif
  return ::testing::TempDir() + "hl_" + name + "_" + std::to_string(pid) + ".log";
}

#if defined(__linux__)
// While it lives, this thread is held to a file's mode as any user is, also as root, who would
// read a file of mode 0222 anyway: it gives up the capabilities that pass over a file's mode,
// and takes them back at the end (Linux keeps capabilities per thread).
class FileModesApply {
 public:
  FileModesApply() {
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, kept_) != 0) return;
    __user_cap_data_struct without[2] = {kept_[0], kept_[1]};
    without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, without) == 0;
  }
  ~FileModesApply() {
    if (dropped_) (void)syscall(SYS_capset, &header_, kept_);
  }
  FileModesApply(const FileModesApply&) = delete;
  FileModesApply& operator=(const FileModesApply&) = delete;
  // False when root could not give them up: a test that needs them skips, saying so.
  bool Apply() const { return geteuid() != 0 || dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct kept_[2]{};
  bool dropped_ = false;
};
#endif

// A path of UniqueTempPath, removed (a file, or a folder with all it holds) before the test uses
// it and when the test ends, also when it fails.
class ScopedTempPath {
 public:
  explicit ScopedTempPath(const std::string& tag) : path_(UniqueTempPath(tag)) { Remove(); }
  ~ScopedTempPath() { Remove(); }
  ScopedTempPath(const ScopedTempPath&) = delete;
  ScopedTempPath& operator=(const ScopedTempPath&) = delete;
  const std::string& str() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  void Remove() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
};

// Names each case of a table after its name field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

}  // namespace hltest
