// Log tests start with the log closed and the load-time threshold, and work on files of their
// own under the test temp directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "log/log.h"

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

// Names each case of a table after its name field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::ResetLogForTesting();
    path_ = TempPath("log");
  }
  void TearDown() override {
    hl::ResetLogForTesting();
    for (const std::string& p : made_) std::remove(p.c_str());
  }
  // A path that does not exist yet and is removed after the test.
  std::string TempPath(const std::string& tag) {
    made_.push_back(UniqueTempPath(tag));
    std::remove(made_.back().c_str());
    return made_.back();
  }
  std::string Bytes() const { return FileBytes(path_); }

  std::string path_;

 private:
  std::vector<std::string> made_;
};

}  // namespace hltest
