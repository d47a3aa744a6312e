// Splitting per-pixel work across the worker threads. Every stage that uses it
// computes each item (a row, a block of columns) from its inputs alone, with the
// same order of operations inside the item whoever computes it, so any split
// gives the bytes a single thread gives.
#pragma once

#include <cstdint>
#include <functional>

#include "image/zo_image.h"

// Does items [begin, end); `participant` (0 .. SplitThreadCount() - 1) names the
// thread, for working memory of its own.
typedef std::function<void(int begin, int end, int participant)> RangeTask;

// Called on the calling thread with an item's index, before that item's work.
typedef std::function<void(int item)> ItemReport;

// Does items [begin, end) with `scratch`, the doing thread's own buffer of the
// floats the split was asked for.
typedef std::function<void(int begin, int end, float* scratch)> ScratchRangeTask;

// The number of threads a split may use, the calling thread included.
int SplitThreadCount();

// True when no two rows of the image share a byte, so that its rows may be
// written on several threads at once: always for the images the library makes,
// not for a borrowed record whose row stride is shorter than its rows.
bool HasSeparateRows(const ZoImage& image);

// True when some byte of one image's rows lies within the other's rows.
bool ShareMemory(const ZoImage& a, const ZoImage& b);

// Runs task over items [0, count) in contiguous ranges; `item_cost` is roughly
// the number of elements an item touches. Work too small to be worth a thread,
// or with `may_split` false, runs on the calling thread as one range.
void ForEachRange(int count, int64_t item_cost, const RangeTask& task, bool may_split = true);

// The same for work that reports progress item by item: report(i) is called on
// the calling thread for every item in order, each before item i is computed.
// On one thread the two alternate item by item, as a plain loop would; otherwise
// the items are done in bands, each band's reports coming once every earlier
// band is done and just before the band begins.
void ForEachRangeReportingFirst(int count, int64_t item_cost, const ItemReport& report,
                                const RangeTask& task, bool may_split = true);

// For reports that only pass a fraction to ReportProgress: the same while
// progress is observed (ProgressIsObserved), otherwise ForEachRange without the
// reports, which could tell nobody anything, and without the bands they need.
void ForEachRangeReportingProgress(int count, int64_t item_cost, const ItemReport& report,
                                   const RangeTask& task, bool may_split = true);

// ForEachRange and ForEachRangeReportingProgress with a scratch buffer of
// `scratch_each` floats (at least 1) for every thread that takes part, sized
// from the thread count the split itself runs on and held from the scratch
// pool for the split. Throws ZoErrNoMemory like ScratchPerThread.
void ForEachRangeWithScratch(int count, int64_t item_cost, int scratch_each,
                             const ScratchRangeTask& task, bool may_split = true);
void ForEachRangeReportingProgressWithScratch(int count, int64_t item_cost, int scratch_each,
                                              const ItemReport& report,
                                              const ScratchRangeTask& task,
                                              bool may_split = true);
