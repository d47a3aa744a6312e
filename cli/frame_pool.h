// Objects recycled between threads: an object handed out returns to its pool when
// its last shared owner lets go, so a render of any length allocates only as many
// frames (or flow fields) as are in flight at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "harness/host_frame.h"

template <typename T>
class RecyclingPool {
 public:
  explicit RecyclingPool(std::function<std::unique_ptr<T>()> make)
      : make_(std::move(make)), store_(std::make_shared<Store>()) {}

  // An object as it was left by its last user, or a new one. Thread-safe. Throws
  // what `make` throws (std::bad_alloc when memory is out).
  std::shared_ptr<T> Acquire() {
    std::unique_ptr<T> object;
    {
      std::lock_guard<std::mutex> lock(store_->mutex);
      if (!store_->idle.empty()) {
        object = std::move(store_->idle.back());
        store_->idle.pop_back();
      }
    }
    if (!object) {
      object = make_();
      std::lock_guard<std::mutex> lock(store_->mutex);
      ++store_->allocated;
      store_->idle.reserve(static_cast<size_t>(store_->allocated));
    }
    std::shared_ptr<Store> store = store_;
    // If making the shared owner fails, the deleter runs and the object goes back.
    return std::shared_ptr<T>(object.release(), [store](T* returned) {
      std::unique_ptr<T> owned(returned);
      std::lock_guard<std::mutex> lock(store->mutex);
      store->idle.push_back(std::move(owned));
    });
  }

  // Objects made so far (in use or idle).
  int64_t allocated() const {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->allocated;
  }

 private:
  struct Store {
    std::mutex mutex;
    std::vector<std::unique_ptr<T>> idle;  // capacity for every object made: returns never allocate
    int64_t allocated = 0;
  };

  std::function<std::unique_ptr<T>()> make_;
  std::shared_ptr<Store> store_;  // shared with the deleters of objects still out
};

using SharedFrame = std::shared_ptr<HostFrame>;

// Host frames of one size (their bytes are whatever the last user left).
class FramePool : public RecyclingPool<HostFrame> {
 public:
  FramePool(int32_t width, int32_t height)
      : RecyclingPool<HostFrame>([width, height] { return std::make_unique<HostFrame>(width, height); }),
        width_(width),
        height_(height) {}
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  int32_t width_;
  int32_t height_;
};
