// The choice between the portable loops and their copies compiled for wider
// vector units (AVX2 on x86), made at run time. A wide copy does, lane for lane,
// the same IEEE operations in the same order as the portable loop (no fused
// multiply-add: the build never contracts), so both give the same bits.
#pragma once

// True when the processor runs the wide copies.
bool WideVectorsAvailable();

// True when the wide copies are used: available, not switched off by
// TAVRIN_PORTABLE=1 in the environment (read once) nor by
// SetWideVectorsEnabled(false).
bool WideVectorsEnabled();

// Switches the wide copies on (where available) or off, for tests that compare
// the two paths. Not to be called while a render runs.
void SetWideVectorsEnabled(bool enabled);

#if defined(__x86_64__) || defined(__i386__)
#define TAVRIN_HAS_WIDE_VECTORS 1
// Marks the wide copy of a loop.
#define TAVRIN_WIDE_TARGET __attribute__((target("avx2")))
#else
#define TAVRIN_HAS_WIDE_VECTORS 0
#define TAVRIN_WIDE_TARGET
#endif
