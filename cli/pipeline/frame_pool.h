// Objects recycled between threads: an object handed out returns to its pool when
// its last shared owner lets go, so a render of any length allocates only as many
// frames (or flow fields) as are in flight at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/media/media_frame.h"

template <typename T>
class RecyclingPool {
 public:
  // `limit` caps the objects that exist at once (0: no cap); at the cap Acquire
  // waits until one comes back.
  explicit RecyclingPool(std::function<std::unique_ptr<T>()> make, int64_t limit = 0)
      : make_(std::move(make)), store_(std::make_shared<Store>()) {
    store_->limit = limit;
  }

  // An object as it was left by its last user, or a new one while under the cap.
  // Thread-safe. Null once the pool is cancelled. Throws what `make` throws
  // (std::bad_alloc when memory is out).
  std::shared_ptr<T> Acquire() {
    std::unique_ptr<T> object;
    {
      std::unique_lock<std::mutex> lock(store_->mutex);
      store_->returned.wait(lock, [&] {
        return store_->cancelled || !store_->idle.empty() || store_->limit == 0 ||
               store_->allocated < store_->limit;
      });
      if (store_->cancelled) return nullptr;
      if (!store_->idle.empty()) {
        object = std::move(store_->idle.back());
        store_->idle.pop_back();
      } else {
        ++store_->allocated;  // claimed under the lock, so the cap holds across threads
      }
    }
    if (!object) {
      try {
        object = make_();
        std::lock_guard<std::mutex> lock(store_->mutex);
        store_->idle.reserve(static_cast<size_t>(store_->allocated));
      } catch (...) {
        std::lock_guard<std::mutex> lock(store_->mutex);
        --store_->allocated;
        store_->returned.notify_one();
        throw;
      }
    }
    std::shared_ptr<Store> store = store_;
    // If making the shared owner fails, the deleter runs and the object goes back.
    return std::shared_ptr<T>(object.release(), [store](T* returned) {
      std::unique_ptr<T> owned(returned);
      std::lock_guard<std::mutex> lock(store->mutex);
      store->idle.push_back(std::move(owned));
      store->returned.notify_one();
    });
  }

  // Every waiting and later Acquire returns null (for errors and interrupts).
  void Cancel() {
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->cancelled = true;
    store_->returned.notify_all();
  }

  // Objects made so far (in use or idle).
  int64_t allocated() const {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->allocated;
  }

 private:
  struct Store {
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<T>> idle;  // capacity for every object made: returns never allocate
    int64_t allocated = 0;
    int64_t limit = 0;
    bool cancelled = false;
  };

  std::function<std::unique_ptr<T>()> make_;
  std::shared_ptr<Store> store_;  // shared with the deleters of objects still out
};

using SharedFrame = std::shared_ptr<MediaFrame>;

// Frames of one size and row layout (their bytes are whatever the last user
// left), at most `limit` of them at once (0: no cap); `deep` frames carry the
// deep companion.
class FramePool : public RecyclingPool<MediaFrame> {
 public:
  FramePool(int32_t width, int32_t height, int32_t rowbytes = 0, int64_t limit = 0,
            bool deep = false)
      : RecyclingPool<MediaFrame>(
            [width, height, rowbytes, deep] {
              return std::make_unique<MediaFrame>(width, height, rowbytes, deep);
            },
            limit) {}
};
