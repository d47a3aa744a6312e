// How many threads the program and its effect use: --threads, else the
// environment's TAVRIN_THREADS, else every processor the program may run on,
// of which the effect leaves two to reading and writing.
#pragma once

#include <optional>
#include <string>

// The environment variable through which the effect module learns its count.
constexpr char kThreadsVariable[] = "TAVRIN_THREADS";

// A positive count from text such as "8" (digits only); empty otherwise.
std::optional<int> ParseThreadCount(const char* text);

// TAVRIN_THREADS when it holds a count, else the processors the program may run
// on, as the effect counts them (at least 1).
int DefaultThreadCount();

// The effect's threads when neither --threads nor TAVRIN_THREADS sets them: on
// eight processors or more, two fewer than `processors`, for the threads that
// decode and encode frames beside the render. Each of the effect's splits waits
// for its slowest part, and a part whose core a decoder or an encoder shares is
// slow: on 15 processors a PNG sequence renders about a tenth faster so.
int EffectThreadsBesideInputOutput(int processors);

// Tells the effect module the count (sets TAVRIN_THREADS). Call before the module
// is loaded and before any thread starts.
void PassThreadCountToEffect(int threads);
