// Log tests start with the log closed and the load-time threshold, and work on files of their
// own under the test temp directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/test_files.h"

namespace hltest {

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
