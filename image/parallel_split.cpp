// Ranges and bands of items over the process-wide worker pool.
#include "image/parallel_split.h"

#include <algorithm>
#include <utility>

#include "image/progress.h"
#include "image/worker_pool.h"
#include "image/worker_threads.h"

namespace {

// Elements below which a range is not worth handing to another thread.
constexpr int64_t kMinElementsPerPart = 16384;
// Parts per thread: enough for a thread that finishes early to take another.
constexpr int kPartsPerThread = 4;
// Bands of a reporting split: progress stays fine-grained at little cost.
constexpr int kReportingBands = 8;

// How many parts `count` items of `item_cost` elements are worth on `threads`.
int PartCount(int count, int64_t item_cost, int threads) {
  if (threads <= 1 || count <= 1) return 1;
  const int64_t cost = std::max<int64_t>(item_cost, 1);
  const int64_t min_items = std::max<int64_t>(1, (kMinElementsPerPart + cost - 1) / cost);
  const int64_t worth = count / min_items;
  const int64_t most =
      std::min<int64_t>(static_cast<int64_t>(threads) * kPartsPerThread, WorkerPool::kMaxParts);
  return static_cast<int>(std::max<int64_t>(1, std::min({worth, most, int64_t{count}})));
}

// Items [first, first + count) in `parts` ranges of nearly equal size.
void RunRanges(WorkerPool* pool, int first, int count, int parts, const RangeTask& task) {
  if (parts <= 1 || pool == nullptr) {
    task(first, first + count, 0);
    return;
  }
  pool->Run(parts, [&](int part, int participant) {
    const int begin = first + static_cast<int>(static_cast<int64_t>(count) * part / parts);
    const int end = first + static_cast<int>(static_cast<int64_t>(count) * (part + 1) / parts);
    if (begin < end) task(begin, end, participant);
  });
}

// Bytes [first, last) that the image's rows occupy.
std::pair<uintptr_t, uintptr_t> SpanOf(const ZoImage& image) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) return {0, 0};
  const uintptr_t top = reinterpret_cast<uintptr_t>(image.PixelAddress(0, 0));
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(image.PixelAddress(0, image.height - 1));
  const size_t row_bytes =
      static_cast<size_t>(image.width) * static_cast<size_t>(image.pixel_stride);
  return {std::min(top, bottom), std::max(top, bottom) + row_bytes};
}

}  // namespace

int SplitThreadCount() {
  WorkerPool* pool = CurrentWorkerPool();
  return pool != nullptr ? pool->thread_count() : 1;
}

bool HasSeparateRows(const ZoImage& image) {
  if (image.height <= 1) return true;
  const int64_t row_bytes = static_cast<int64_t>(image.width) * image.pixel_stride;
  return image.row_stride >= row_bytes;
}

bool ShareMemory(const ZoImage& a, const ZoImage& b) {
  const auto span_a = SpanOf(a);
  const auto span_b = SpanOf(b);
  return span_a.first < span_b.second && span_b.first < span_a.second;
}

void ForEachRange(int count, int64_t item_cost, const RangeTask& task, bool may_split) {
  if (count <= 0) return;
  WorkerPool* pool = CurrentWorkerPool();
  const int threads = may_split ? SplitThreadCount() : 1;
  RunRanges(pool, 0, count, PartCount(count, item_cost, threads), task);
}

void ForEachRangeReportingFirst(int count, int64_t item_cost, const ItemReport& report,
                                const RangeTask& task, bool may_split) {
  if (count <= 0) return;
  WorkerPool* pool = CurrentWorkerPool();
  const int threads = may_split ? SplitThreadCount() : 1;
  if (PartCount(count, item_cost, threads) <= 1) {
    for (int item = 0; item < count; ++item) {
      report(item);
      task(item, item + 1, 0);
    }
    return;
  }
  const int bands = std::min(kReportingBands, count);
  for (int band = 0; band < bands; ++band) {
    const int begin = static_cast<int>(static_cast<int64_t>(count) * band / bands);
    const int end = static_cast<int>(static_cast<int64_t>(count) * (band + 1) / bands);
    for (int item = begin; item < end; ++item) report(item);
    RunRanges(pool, begin, end - begin, PartCount(end - begin, item_cost, threads), task);
  }
}

void ForEachRangeReportingProgress(int count, int64_t item_cost, const ItemReport& report,
                                   const RangeTask& task, bool may_split) {
  if (ProgressIsObserved()) {
    ForEachRangeReportingFirst(count, item_cost, report, task, may_split);
  } else {
    ForEachRange(count, item_cost, task, may_split);
  }
}
