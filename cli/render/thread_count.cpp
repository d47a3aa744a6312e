/*
 * Decides how many threads to use, from text, the environment or the hardware, and passes the
 * effect its count through an environment variable.
 */
#include "cli/render/thread_count.h"

#include <cstdlib>

#include "image/worker_threads.h"

namespace {

constexpr int kMostThreads = 1024;

}  // namespace

std::optional<int> ParseThreadCount(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so value stays at most 1024 before the next multiplication and
    // cannot overflow; "1025" is refused, "0008" gives 8.
    if (value > kMostThreads) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return value;
}

int DefaultThreadCount() {
  if (const std::optional<int> from_environment = ParseThreadCount(std::getenv(kThreadsVariable))) {
    return *from_environment;
  }
  return HardwareThreadCount();
}

int EffectThreadsBesideInputOutput(int processors) {
  constexpr int kFewestToShare = 8;
  constexpr int kLeftForInputOutput = 2;
  // 7 processors stay 7, while 8 become 6.
  return processors >= kFewestToShare ? processors - kLeftForInputOutput : processors;
}

void PassThreadCountToEffect(int threads) {
  setenv(kThreadsVariable, std::to_string(threads).c_str(), 1);
}
