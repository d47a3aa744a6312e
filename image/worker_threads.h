// The core's process-wide worker threads: started on first use with the count
// the environment asks for, whichever client uses the core first; restarted
// with another count on request (the host's global set-up, a client's own
// setting); stopped at the host's global set-down and, at the latest, when the
// module is unloaded, so that no thread outlives the module's code.
#pragma once

#include <memory>
#include <optional>

class WorkerPool;

// The most threads the effect runs on, the calling thread included (a pool of
// kMaxWorkerThreads has one fewer workers). Every client bounds its count here.
constexpr int kMaxWorkerThreads = 256;

// The environment variable that sets the effect's count.
constexpr char kThreadsVariable[] = "TAVRIN_THREADS";

// The thread count that text such as a TAVRIN_THREADS value asks for: a whole
// number from 1 on (digits only), held at kMaxWorkerThreads; empty for none, 0
// or anything else.
std::optional<int> ParseThreadCount(const char* text);

// Every hardware thread this process may run on (1 when it cannot be told).
int HardwareThreadCount();

// The count TAVRIN_THREADS asks for, by default every hardware thread.
int ThreadCountFromEnvironment();

// Starts the pool with ThreadCountFromEnvironment() threads, or `threads`; a
// running pool of another count is replaced. One thread starts none, and so
// does a system that cannot start threads (the core then runs on the calling
// thread). A pool replaced while a split still runs on it is joined when that
// split is done.
void StartWorkerThreads();
void StartWorkerThreads(int threads);

// The pool runs with `threads` threads from now on: started again at once when
// it has been started or told before, else started with that count at its
// first use, so that a process whose core does no work starts no thread.
void ChooseWorkerThreads(int threads);

// Joins every idle worker; later work runs on the calling thread until a pool
// is started again.
void StopWorkerThreads();

// The running pool, started with the chosen count, else
// ThreadCountFromEnvironment() threads, on the first call before any Start or
// Stop; null when the core runs on the calling
// thread alone. Holding the pointer keeps the pool alive.
std::shared_ptr<WorkerPool> CurrentWorkerPool();
