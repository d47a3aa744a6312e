// A bounded first-in first-out queue between two threads. The producer blocks
// while the queue is full, the consumer while it is empty; Close() marks the end of
// the stream (the consumer drains what is left) and Cancel() stops both sides at
// once, for errors and interrupts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

template <typename T>
class BoundedQueue {
 public:
  // Room for `capacity` items (at least one), allocated once.
  explicit BoundedQueue(size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room. False (and `item` dropped) when the queue was closed or cancelled.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return size_ < slots_.size() || closed_ || cancelled_; });
    if (closed_ || cancelled_) return false;
    slots_[(head_ + size_) % slots_.size()] = std::move(item);
    ++size_;
    ready_.notify_one();
    return true;
  }

  // Waits for an item. Empty at the end of a closed stream or after Cancel().
  std::optional<T> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return size_ > 0 || closed_ || cancelled_; });
    if (cancelled_ || size_ == 0) return std::nullopt;
    std::optional<T> item = std::move(slots_[head_]);
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --size_;
    room_.notify_one();
    return item;
  }

  // The producer is done; the consumer still gets every item pushed before.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }

  // Both sides stop waiting; items still queued are dropped.
  void Cancel() {
    std::vector<std::optional<T>> dropped;  // destroyed after the lock is released
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      dropped.reserve(size_);
      for (; size_ > 0; --size_, head_ = (head_ + 1) % slots_.size()) {
        dropped.push_back(std::move(slots_[head_]));
        slots_[head_].reset();
      }
      ready_.notify_all();
      room_.notify_all();
    }
  }

  bool cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::vector<std::optional<T>> slots_;  // a ring: size_ items from head_
  size_t head_ = 0;
  size_t size_ = 0;
  bool closed_ = false;
  bool cancelled_ = false;
};
