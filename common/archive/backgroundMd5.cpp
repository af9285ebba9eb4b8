#include "archive/backgroundMd5.h"

#include <algorithm>
#include <system_error>

BackgroundMd5::BackgroundMd5(Md5Builder& builder, std::span<const uint8_t> bytes, bool startComplete)
    : bytes_(bytes), builder_(builder) {
  if (startComplete) state_.store(bytes.size());
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: ready() and finish() hash on the caller's thread.
  }
}

BackgroundMd5::~BackgroundMd5() { stop(kAbandoned); }

void BackgroundMd5::run() {
  for (;;) {
    const uint64_t state = state_.load(std::memory_order_acquire);
    if ((state & kAbandoned) != 0) return;
    const size_t count = static_cast<size_t>(state & ~(kFinished | kAbandoned));
    if (count > hashed_) {
      // Pieces of a few MiB, so that abandoning does not wait for a whole large buffer.
      const size_t piece = std::min<size_t>(count - hashed_, 4u << 20);
      builder_.update(bytes_.subspan(hashed_, piece));
      hashed_ += piece;
    } else if ((state & kFinished) != 0) {
      return;
    } else {
      state_.wait(state, std::memory_order_acquire);
    }
  }
}

void BackgroundMd5::ready(size_t count) {
  if (thread_.joinable()) {
    state_.store(count, std::memory_order_release);
    state_.notify_one();
  } else if (count > hashed_) {
    builder_.update(bytes_.subspan(hashed_, count - hashed_));
    hashed_ = count;
  }
}

void BackgroundMd5::stop(uint64_t flag) {
  if (!thread_.joinable()) return;
  state_.fetch_or(flag, std::memory_order_release);
  state_.notify_one();
  thread_.join();
}

void BackgroundMd5::complete() {
  if (thread_.joinable()) {
    stop(kFinished);
  } else {
    ready(static_cast<size_t>(state_.load()));
  }
}
