// SPDX-License-Identifier: MIT
// Recent readings: what was read from the system (the memory limits, the
// user database, a folder's ACL) kept for a second, so that a batch of many
// files reads each once a second rather than once a file. Safe to share
// between threads.
#ifndef HEXLOOM_FILES_RECENT_READINGS_H_
#define HEXLOOM_FILES_RECENT_READINGS_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace hexloom {

// How long a reading stands.
inline constexpr std::chrono::seconds kReadingLife{1};

template <typename Key, typename Value>
class RecentReadings {
 public:
  // Keeps at most `most` keys; all are forgotten when more come.
  explicit RecentReadings(std::size_t most) : most_(most) {}

  // The reading of `key` taken within kReadingLife, where `stands` holds of
  // it; otherwise what `read()` gives, kept for the next ones.
  template <typename Read, typename Stands>
  Value Get(const Key& key, Read read, Stands stands) {
    const auto now = std::chrono::steady_clock::now();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = readings_.find(key);
      if (found != readings_.end() && now - found->second.taken < kReadingLife &&
          stands(found->second.value)) {
        return found->second.value;
      }
    }
    Value value = read();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (readings_.size() >= most_) readings_.clear();
    readings_.insert_or_assign(key, Reading{value, now});
    return value;
  }

  template <typename Read>
  Value Get(const Key& key, Read read) {
    return Get(key, read, [](const Value&) { return true; });
  }

 private:
  struct Reading {
    Value value;
    std::chrono::steady_clock::time_point taken;
  };
  const std::size_t most_;
  std::mutex mutex_;
  std::map<Key, Reading> readings_;
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_RECENT_READINGS_H_
