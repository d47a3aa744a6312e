// Allocation for the image library: every failure is the thrown ZoErrNoMemory.
#pragma once

#include <cstddef>

#include "image/zo_error.h"

// Uninitialised memory of `bytes` bytes; throws ZoErrNoMemory when the system has
// none. A size of 0 succeeds.
void* AllocateOrThrow(size_t bytes);

// Releases memory from AllocateOrThrow; null is ignored.
void FreeMemory(void* memory);

// Byte size of height x width x channels x element_size, computed without
// overflow; throws ZoErrNoMemory when a factor is negative or the product does
// not fit the address space.
size_t CheckedImageBytes(int width, int height, int channels, int element_size);

// Test hook, off unless a test switches it on with this call: the n-th call of
// AllocateOrThrow from now (1 = the next call) throws ZoErrNoMemory as if the
// system had no memory; 0 turns the hook off. The hook turns itself off after it
// fires. Nothing in the effect calls it, so the shipped module never acts on it.
void FailNthAllocationFromNow(int n);

// Whether a simulated failure is still due.
bool AllocationFailureHookOn();

// Number of AllocateOrThrow calls so far, successful or not; lets tests and
// benchmarks see what a piece of work allocates.
long long AllocationCallCount();
