// Counting the threads of the test process, for tests of thread lifetimes.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// Threads of this process, as the kernel counts them; -1 when it cannot be told.
inline int ProcessThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      int count = 0;
      status >> count;
      return count;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

// The same, once a first thread has come and gone (a sanitizer's runtime may
// start a helper thread of its own with the first thread of the program) and
// the kernel has stopped counting it: the count read when it holds for 20 ms.
inline int SettledProcessThreadCount() {
  std::thread([] {}).join();
  int count = ProcessThreadCount();
  for (int held = 0, reads = 0; held < 2 && reads < 500; ++reads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = ProcessThreadCount();
    held = now == count ? held + 1 : 0;
    count = now;
  }
  return count;
}

// The count once it is `expected`, or after a few seconds the count then. A
// joined thread has finished, but the kernel may still count it for a moment
// after the join returns (longer on a loaded machine): a count that must fall
// is read once it has had the time to.
inline int ProcessThreadCountReaching(int expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ProcessThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ProcessThreadCount();
  }
  return count;
}
