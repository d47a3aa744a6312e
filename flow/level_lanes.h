// Lanes of floats for the flow's per-pixel kernels, one pixel a lane (GCC and
// Clang vector extensions). Every lane does the IEEE single-precision operation
// the scalar loop does, in the same order, so lane and scalar results are the
// same bits. Portable code runs 4 lanes (16 bytes), the copies compiled for wide
// vector units 8 (image/wide_vectors.h). The helpers are always inlined, so no
// vector crosses a call between code compiled for different vector units.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/quiet_vector_abi_warning.h"

#define TAVRIN_FLOW_LANE_INLINE __attribute__((always_inline)) inline

// The vector types of kCount lanes, kept apart from the operations (GCC drops a
// dependent vector size from a member type used within its own class template).
template <int kCount>
struct FlowLaneTypes {
  typedef float Floats __attribute__((vector_size(4 * kCount)));
  typedef int32_t Ints __attribute__((vector_size(4 * kCount)));
};

template <int kCount>
struct FlowLanes {
  static_assert(kCount == 4 || kCount == 8, "lanes fill one 16- or 32-byte vector");
  typedef typename FlowLaneTypes<kCount>::Floats Floats;
  typedef typename FlowLaneTypes<kCount>::Ints Ints;

  // Lane i from values[i * stride + offset]: one channel of interleaved pixels.
  static TAVRIN_FLOW_LANE_INLINE Floats LoadChannel(const float* values, int stride, int offset) {
    Floats lanes;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) lanes[i] = values[i * stride + offset];
    return lanes;
  }

  static TAVRIN_FLOW_LANE_INLINE void StoreChannel(const Floats& lanes, int stride, int offset,
                                                   float* values) {
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) values[i * stride + offset] = lanes[i];
  }

  static TAVRIN_FLOW_LANE_INLINE Floats Splat(float value) { return Floats{} + value; }

  // The lanes with the sign bit cleared: std::fabs of each.
  static TAVRIN_FLOW_LANE_INLINE Floats Abs(const Floats& lanes) {
    Ints bits;
    std::memcpy(&bits, &lanes, sizeof bits);
    bits &= 0x7FFFFFFF;
    Floats result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
  }

  // Lane by lane: `yes` where the mask is set, else `no`.
  static TAVRIN_FLOW_LANE_INLINE Floats Select(const Ints& mask, const Floats& yes,
                                               const Floats& no) {
    return mask ? yes : no;
  }
};
