// Counting the threads of the test process, for tests of thread lifetimes.
#pragma once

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

// The same, once a first thread has come and gone: a sanitizer's runtime may
// start a helper thread of its own with the first thread of the program.
inline int SettledProcessThreadCount() {
  std::thread([] {}).join();
  return ProcessThreadCount();
}
