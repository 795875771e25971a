// What a harrowlensio::Watcher's callback received, as to_string words, for a test's thread to
// wait on: the watcher calls back on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "harrowlensio.hpp"

namespace hltest {

class WatchedEvents {
 public:
  harrowlensio::Watcher::Callback Callback() {
    return [this](const harrowlensio::Event& event) {
      std::lock_guard<std::mutex> hold(lock_);
      words_.push_back(harrowlensio::to_string(event));
      more_.notify_all();
    };
  }
  // The events so far, once there are n of them (or after `within`).
  std::vector<std::string> WaitFor(std::size_t n, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> hold(lock_);
    more_.wait_for(hold, within, [&] { return words_.size() >= n; });
    return words_;
  }

 private:
  std::mutex lock_;
  std::condition_variable more_;
  std::vector<std::string> words_;
};

}  // namespace hltest
