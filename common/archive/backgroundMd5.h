#pragma once
// Feeds a buffer into an MD5 on a helper thread while the caller goes on working: either bytes
// already there, or following a buffer as it is filled. Without a thread (none could be started)
// the hashing happens on the caller's thread and the result is the same.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

#include "archive/md5.h"

class BackgroundMd5 {
 public:
  // Adds bytes[0, n) to builder as ready(n) marks them final; bytes and builder must stay valid
  // until complete() or destruction, and builder untouched meanwhile. With startComplete, the
  // whole of bytes is ready from the start.
  BackgroundMd5(Md5Builder& builder, std::span<const uint8_t> bytes, bool startComplete = false);
  ~BackgroundMd5();  // abandons the work
  BackgroundMd5(const BackgroundMd5&) = delete;
  BackgroundMd5& operator=(const BackgroundMd5&) = delete;

  // The first count bytes are final (count never decreases).
  void ready(size_t count);
  // Waits until every byte marked ready is in the builder; call once, then use the builder.
  void complete();

 private:
  static constexpr uint64_t kFinished = 1ull << 62;
  static constexpr uint64_t kAbandoned = 1ull << 63;
  void run();
  void stop(uint64_t flag);

  std::span<const uint8_t> bytes_;
  Md5Builder& builder_;
  size_t hashed_ = 0;
  std::atomic<uint64_t> state_{0};  // bytes ready, with the two flags above
  std::thread thread_;
};
