// The host whose command runs on this thread, for callbacks that get no context
// (the handle and ANSI utilities): each host class has its own slot.
#pragma once

template <typename Host>
class CurrentHost {
 public:
  // Null between commands.
  static Host* Get() { return Slot(); }

  // Makes `host` the current host for the lifetime of the guard.
  class Guard {
   public:
    explicit Guard(Host* host) : previous_(Slot()) { Slot() = host; }
    ~Guard() { Slot() = previous_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Host* previous_;
  };

 private:
  static Host*& Slot() {
    thread_local Host* current = nullptr;
    return current;
  }
};
