// The effect's process-wide worker threads: started at global set-up with the
// count the environment asks for, stopped at global set-down and, at the latest,
// when the module is unloaded, so that no thread outlives the module's code.
#pragma once

class WorkerPool;

// The most threads the effect runs on.
constexpr int kMaxWorkerThreads = 256;

// The thread count a TAVRIN_THREADS value asks for: a whole number from 1 on,
// held at kMaxWorkerThreads; `fallback` for none, 0 or anything else.
int ThreadCountFromSetting(const char* value, int fallback);

// Every hardware thread this process may run on (1 when it cannot be told).
int HardwareThreadCount();

// Starts the pool with the count TAVRIN_THREADS asks for, by default every
// hardware thread; a running pool of another count is replaced. One thread
// starts none, and so does a system that cannot start threads (the effect then
// runs on the calling thread).
void StartWorkerThreads();
void StartWorkerThreads(int threads);

// Joins every worker; later work runs on the calling thread.
void StopWorkerThreads();

// The running pool; null when the effect runs on the calling thread alone.
WorkerPool* CurrentWorkerPool();
