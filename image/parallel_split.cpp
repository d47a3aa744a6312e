// Ranges and bands of items over the process-wide worker pool.
#include "image/parallel_split.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "image/progress.h"
#include "image/scratch_pool.h"
#include "image/worker_pool.h"
#include "image/worker_threads.h"

namespace {

// Elements below which a range is not worth handing to another thread: a few
// microseconds of work. The splits of a flow's small levels follow one another
// while the workers still poll, so a hand-off there costs no wake-up; with 65536
// those levels ran on the calling thread alone.
constexpr int64_t kMinElementsPerPart = 8192;
// Parts per thread: enough for a thread that finishes early to take another.
constexpr int kPartsPerThread = 4;
// Bands of a reporting split: progress stays fine-grained at little cost.
constexpr int kReportingBands = 8;

// How many parts `count` items of `item_cost` elements are worth on `threads`.
int PartCount(int count, int64_t item_cost, int threads) {
  if (threads <= 1 || count <= 1) return 1;
  // A cost of zero or less counts as 1, which keeps the division below defined.
  const int64_t cost = std::max<int64_t>(item_cost, 1);
  // The smallest range worth a thread, rounded up: at 1920 elements an item, (16384 + 1919) / 1920
  // gives 9 items.
  const int64_t min_items = std::max<int64_t>(1, (kMinElementsPerPart + cost - 1) / cost);
  const int64_t worth = count / min_items;
  const int64_t most =
      std::min<int64_t>(static_cast<int64_t>(threads) * kPartsPerThread, WorkerPool::kMaxParts);
  // With 1080 such items, worth is 1080 / 9 = 120, and 8 threads cap it at 32 parts, or at
  // kMaxParts if that is lower. Fewer items than min_items make worth 0, which the outer max turns
  // into one part.
  return static_cast<int>(std::max<int64_t>(1, std::min({worth, most, int64_t{count}})));
}

// Items [first, first + count) in `parts` ranges of nearly equal size.
void RunRanges(WorkerPool* pool, int first, int count, int parts, const RangeTask& task) {
  if (parts <= 1 || pool == nullptr) {
    task(first, first + count, 0);
    return;
  }
  pool->Run(parts, [&](int part, int participant) {
    // Both bounds use the same formula, so each part ends where the next begins and no item is
    // lost or done twice: 10 items in 4 parts split at 0, 2, 5, 7, 10. The product is taken in 64
    // bits because count * part can exceed an int.
    const int begin = first + static_cast<int>(static_cast<int64_t>(count) * part / parts);
    const int end = first + static_cast<int>(static_cast<int64_t>(count) * (part + 1) / parts);
    if (begin < end) task(begin, end, participant);
  });
}

// The pool a split runs on, taken once per split, and the threads it counts
// (1 without a pool or when the work may not be split).
struct SplitThreads {
  // Shared ownership keeps the pool object alive until the split is over, even if the process-wide
  // pool is replaced meanwhile.
  std::shared_ptr<WorkerPool> pool;
  int count = 1;
};

// Without permission to split the pool is not even fetched; the count stays 1, so PartCount
// answers 1 and RunRanges calls the task directly.
SplitThreads ThreadsForSplit(bool may_split) {
  SplitThreads threads;
  if (!may_split) return threads;
  threads.pool = CurrentWorkerPool();
  if (threads.pool != nullptr) threads.count = threads.pool->thread_count();
  return threads;
}

void SplitRanges(const SplitThreads& threads, int count, int64_t item_cost,
                 const RangeTask& task) {
  RunRanges(threads.pool.get(), 0, count, PartCount(count, item_cost, threads.count), task);
}

void SplitReportingFirst(const SplitThreads& threads, int count, int64_t item_cost,
                         const ItemReport& report, const RangeTask& task) {
  // Decided on the whole count: when that is worth only one part, there is nothing to gain from
  // bands, and report and work alternate item by item.
  if (PartCount(count, item_cost, threads.count) <= 1) {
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
    // Parts are counted afresh for the band, so a band can run on the calling thread although the
    // whole count was worth splitting. With 64 items of cost 2000, min_items is 9: the whole is
    // worth 7 parts, but a band of 8 items only one.
    RunRanges(threads.pool.get(), begin, end - begin,
              PartCount(end - begin, item_cost, threads.count), task);
  }
}

void SplitReportingProgress(const SplitThreads& threads, int count, int64_t item_cost,
                            const ItemReport& report, const RangeTask& task) {
  // Asked once, before the first item, so a reporter installed while the split is running does not
  // change the path taken.
  if (ProgressIsObserved()) {
    SplitReportingFirst(threads, count, item_cost, report, task);
  } else {
    SplitRanges(threads, count, item_cost, task);
  }
}

// `task` given each participant's own buffer of `buffers`.
RangeTask WithScratch(const ScratchPerThread& buffers, const ScratchRangeTask& task) {
  // Captures both arguments by reference, so the returned task must not outlive them. The callers
  // below pass it straight into a split while their buffers are still in scope.
  return [&buffers, &task](int begin, int end, int participant) {
    task(begin, end, buffers.For(participant));
  };
}

// Bytes [first, last) that the image's rows occupy.
std::pair<uintptr_t, uintptr_t> SpanOf(const ZoImage& image) {
  // The empty span {0, 0} makes ShareMemory answer false against any other image, since no address
  // is below 0.
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) return {0, 0};
  const uintptr_t top = reinterpret_cast<uintptr_t>(image.PixelAddress(0, 0));
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(image.PixelAddress(0, image.height - 1));
  const size_t row_bytes =
      static_cast<size_t>(image.width) * static_cast<size_t>(image.pixel_stride);
  // The last row may lie below the first in memory, hence min and max: rows of 400 bytes, the
  // first at 5000 and the last at 3976, give 3976 to 5400. Padding between rows is part of the
  // span.
  return {std::min(top, bottom), std::max(top, bottom) + row_bytes};
}

}  // namespace

int SplitThreadCount() {
  const std::shared_ptr<WorkerPool> pool = CurrentWorkerPool();
  return pool != nullptr ? pool->thread_count() : 1;
}

bool HasSeparateRows(const ZoImage& image) {
  if (image.height <= 1) return true;
  const int64_t row_bytes = static_cast<int64_t>(image.width) * image.pixel_stride;
  // A negative row stride fails this test too, so such an image counts as not having separate
  // rows.
  return image.row_stride >= row_bytes;
}

bool ShareMemory(const ZoImage& a, const ZoImage& b) {
  const auto span_a = SpanOf(a);
  const auto span_b = SpanOf(b);
  // The spans are half-open, so images that merely touch, one ending where the other begins, do
  // not overlap.
  return span_a.first < span_b.second && span_b.first < span_a.second;
}

void ForEachRange(int count, int64_t item_cost, const RangeTask& task, bool may_split) {
  if (count <= 0) return;
  SplitRanges(ThreadsForSplit(may_split), count, item_cost, task);
}

void ForEachRangeReportingFirst(int count, int64_t item_cost, const ItemReport& report,
                                const RangeTask& task, bool may_split) {
  if (count <= 0) return;
  SplitReportingFirst(ThreadsForSplit(may_split), count, item_cost, report, task);
}

void ForEachRangeReportingProgress(int count, int64_t item_cost, const ItemReport& report,
                                   const RangeTask& task, bool may_split) {
  if (count <= 0) return;
  SplitReportingProgress(ThreadsForSplit(may_split), count, item_cost, report, task);
}

void ForEachRangeWithScratch(int count, int64_t item_cost, int scratch_each,
                             const ScratchRangeTask& task, bool may_split) {
  // Returning before the buffers are made means an empty split takes no scratch memory and cannot
  // fail for lack of it.
  if (count <= 0) return;
  // The pool is fetched once and used for both the buffer count and the run. Fetching it twice
  // could pair buffers for one thread count with a pool of another, leaving a participant without
  // a buffer.
  const SplitThreads threads = ThreadsForSplit(may_split);
  const ScratchPerThread buffers(scratch_each, threads.count);
  SplitRanges(threads, count, item_cost, WithScratch(buffers, task));
}

void ForEachRangeReportingProgressWithScratch(int count, int64_t item_cost, int scratch_each,
                                              const ItemReport& report,
                                              const ScratchRangeTask& task, bool may_split) {
  if (count <= 0) return;
  const SplitThreads threads = ThreadsForSplit(may_split);
  const ScratchPerThread buffers(scratch_each, threads.count);
  SplitReportingProgress(threads, count, item_cost, report, WithScratch(buffers, task));
}
