// Keeping the module that holds the worker threads' code loaded while they run.
//
// On Windows a module's static destructors run inside the loader (at
// FreeLibrary, or at process exit once the system has ended every other
// thread), where a thread cannot be joined: the join waits forever. So there the
// running workers hold a reference to their module: a host that unloads the
// module without the global set-down leaves it loaded, the workers asleep, and
// nothing is joined at unload. Elsewhere both calls do nothing and the workers
// are joined at unload.
#pragma once

// Takes the reference (once per running pool).
void HoldModuleForWorkers();
// Drops it, after the workers are joined.
void ReleaseModuleForWorkers();

// Whether the module's static destructors may join the workers.
constexpr bool kWorkersJoinableAtUnload =
#ifdef _WIN32
    false;
#else
    true;
#endif
