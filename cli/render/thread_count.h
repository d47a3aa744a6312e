// How many threads the program and its effect use: --threads, else the
// environment's TAVRIN_THREADS, else every processor the program may run on,
// of which the effect leaves two to reading and writing. The count's parsing
// and bound are the core's (image/worker_threads.h).
#pragma once

// The effect's threads when neither --threads nor TAVRIN_THREADS sets them: on
// eight processors or more, two fewer than `processors`, for the threads that
// decode and encode frames beside the render. Each of the effect's splits waits
// for its slowest part, and a part whose core a decoder or an encoder shares is
// slow: on 15 processors a PNG sequence renders about a tenth faster so.
int EffectThreadsBesideInputOutput(int processors);

// Gives the effect `threads` threads: the program's own core (the refined look,
// the flow export) by call, and the loaded module, a separate copy of the core
// that reads the count at its global set-up, through TAVRIN_THREADS. Call before
// the module is loaded and before any thread starts.
void GiveThreadCountToEffect(int threads);
