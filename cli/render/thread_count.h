// How many threads the program and its effect use: --threads, else the
// environment's TAVRIN_THREADS, else every hardware thread.
#pragma once

#include <optional>
#include <string>

// The environment variable through which the effect module learns its count.
constexpr char kThreadsVariable[] = "TAVRIN_THREADS";

// A positive count from text such as "8" (digits only); empty otherwise.
std::optional<int> ParseThreadCount(const char* text);

// TAVRIN_THREADS when it holds a count, else the hardware's thread count (at least 1).
int DefaultThreadCount();

// Tells the effect module the count (sets TAVRIN_THREADS). Call before the module
// is loaded and before any thread starts.
void PassThreadCountToEffect(int threads);
