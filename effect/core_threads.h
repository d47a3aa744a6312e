// How many threads the effect core's work runs on. The core starts its worker
// pool on first use with TAVRIN_THREADS, by default every hardware thread
// (image/worker_threads.h); a client may choose another count.
#pragma once

// The threads the core's work runs on, the calling thread included (starting
// the pool if this is its first use).
int CoreThreadCount();

// The core's work runs on `threads` threads from now on, held to 1 ..
// kMaxWorkerThreads; a core not yet used starts them at its first use. Waits
// for core work under way on other threads; the output bytes are the same at
// every count.
void SetCoreThreadCount(int threads);
