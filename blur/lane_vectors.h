// Lanes of 32-bit values, one lane per pixel (GCC and Clang vector extensions),
// and the loads that fill them from scattered source pixels. Every float lane
// does the IEEE single-precision operation that scalar code would, so lane and
// scalar results are the same bits. The lane count suits the vector unit the
// code is compiled for: 4 lanes (16 bytes) in portable code, 8 (32 bytes) in the
// copies compiled for wide vector units; wider vectors than the unit has would
// be taken apart lane by lane.
//
// The helpers are always inlined and take vectors by reference: no call passes
// one across a boundary between code compiled for different vector units, whose
// conventions for returning it differ. The compilers' warning about those is
// therefore silenced for them.
#pragma once

#include "image/quiet_vector_abi_warning.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#define TAVRIN_LANE_INLINE __attribute__((always_inline)) inline

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a pixel's channel k is byte k of its 32-bit word");

// The vector types of kCount lanes. (Kept apart from the operations below:
// GCC drops a dependent vector size from a member type used within its own
// class template.)
template <int kCount>
struct LaneTypes {
  typedef float Floats __attribute__((vector_size(4 * kCount)));
  typedef int32_t Ints __attribute__((vector_size(4 * kCount)));
  typedef uint32_t Words __attribute__((vector_size(4 * kCount)));
  typedef uint64_t Pairs __attribute__((vector_size(4 * kCount)));  // half as many lanes of 8 bytes
};

template <int kCount>
struct Lanes {
  static_assert(kCount == 4 || kCount == 8, "lanes fill one 16- or 32-byte vector");
  typedef typename LaneTypes<kCount>::Floats Floats;
  typedef typename LaneTypes<kCount>::Ints Ints;
  typedef typename LaneTypes<kCount>::Words Words;
  typedef typename LaneTypes<kCount>::Pairs Pairs;

  template <class Vector>
  static TAVRIN_LANE_INLINE Vector Load(const void* values) {
    Vector lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
  }

  template <class Scalar>
  static TAVRIN_LANE_INLINE Scalar LoadBytes(const uint8_t* bytes) {
    Scalar value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // True when any lane of a comparison result is set.
  static TAVRIN_LANE_INLINE bool Any(const Ints& mask) {
    const Pairs pairs = Load<Pairs>(&mask);
    uint64_t any = 0;
#pragma GCC unroll 4
    for (int i = 0; i < kCount / 2; ++i) any |= pairs[i];
    return any != 0;
  }

  // Lanes first, first + 1, ...
  static TAVRIN_LANE_INLINE Ints Sequence(int first) {
    Ints lanes;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) lanes[i] = first + i;
    return lanes;
  }

  // The 4-byte pixel `offset` bytes after each lane's address, one word a lane.
  static TAVRIN_LANE_INLINE Words GatherPixels(const uint8_t* const pixels[kCount],
                                               ptrdiff_t offset) {
    Words words;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) words[i] = LoadBytes<uint32_t>(pixels[i] + offset);
    return words;
  }

  // The pixel `offset` bytes after each lane's address and its right
  // neighbour (eight bytes read at once), as two words a lane. The pairs are
  // loaded in an order that one shuffle within each 16-byte half takes apart.
  static TAVRIN_LANE_INLINE void GatherPixelPairs(const uint8_t* const pixels[kCount],
                                                  ptrdiff_t offset, Words* left, Words* right) {
    Pairs first, second;
    if constexpr (kCount == 8) {
      first = Pairs{LoadBytes<uint64_t>(pixels[0] + offset), LoadBytes<uint64_t>(pixels[1] + offset),
                    LoadBytes<uint64_t>(pixels[4] + offset), LoadBytes<uint64_t>(pixels[5] + offset)};
      second = Pairs{LoadBytes<uint64_t>(pixels[2] + offset), LoadBytes<uint64_t>(pixels[3] + offset),
                     LoadBytes<uint64_t>(pixels[6] + offset), LoadBytes<uint64_t>(pixels[7] + offset)};
    } else {
      first = Pairs{LoadBytes<uint64_t>(pixels[0] + offset), LoadBytes<uint64_t>(pixels[1] + offset)};
      second = Pairs{LoadBytes<uint64_t>(pixels[2] + offset), LoadBytes<uint64_t>(pixels[3] + offset)};
    }
    // Shuffled as floats, which the vector unit takes apart in one step; the
    // bits are only moved.
    const Floats first_words = Load<Floats>(&first);
    const Floats second_words = Load<Floats>(&second);
    Floats lefts, rights;
    if constexpr (kCount == 8) {
      lefts = __builtin_shufflevector(first_words, second_words, 0, 2, 8, 10, 4, 6, 12, 14);
      rights = __builtin_shufflevector(first_words, second_words, 1, 3, 9, 11, 5, 7, 13, 15);
    } else {
      lefts = __builtin_shufflevector(first_words, second_words, 0, 2, 4, 6);
      rights = __builtin_shufflevector(first_words, second_words, 1, 3, 5, 7);
    }
    *left = Load<Words>(&lefts);
    *right = Load<Words>(&rights);
  }

  // Byte `channel` of every lane's pixel word, as an integer.
  static TAVRIN_LANE_INLINE Ints ChannelWords(const Words& pixels, int channel) {
    const Words bytes = (pixels >> static_cast<uint32_t>(8 * channel)) & 0xFFu;
    return Load<Ints>(&bytes);
  }

  // The same as a float, exactly the byte's value.
  static TAVRIN_LANE_INLINE Floats ChannelFloats(const Words& pixels, int channel) {
    return __builtin_convertvector(ChannelWords(pixels, channel), Floats);
  }
};
