// Four-channel 8-bit pixels widened into vectors of four 32-bit lanes (GCC and
// Clang vector extensions). Every float lane does the same IEEE single-precision
// operation as scalar code would, so vector and scalar results are the same bits.
#pragma once

#include <cstdint>
#include <cstring>

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int64_t Int64x2 __attribute__((vector_size(16)));
typedef uint16_t UInt16x8 __attribute__((vector_size(16)));
typedef uint8_t Byte16 __attribute__((vector_size(16)));

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixels are widened by interleaving their bytes with zero bytes");

// The low 8 bytes of a register widened to eight 16-bit lanes. The bytes are
// moved into the register as one 64-bit lane: copying them into a 16-byte stack
// slot instead would make its reload wait on a failed store forward.
inline UInt16x8 WidenLowBytes(uint64_t packed) {
  const Int64x2 packed_vector = {static_cast<int64_t>(packed), 0};
  Byte16 bytes;
  std::memcpy(&bytes, &packed_vector, sizeof bytes);
  const Byte16 zero = {};
  const Byte16 pairs = __builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                               21, 6, 22, 7, 23);
  UInt16x8 halves;
  std::memcpy(&halves, &pairs, sizeof halves);
  return halves;
}

inline Int4 LowHalvesToWords(UInt16x8 halves) {
  const UInt16x8 zero = {};
  const UInt16x8 quads = __builtin_shufflevector(halves, zero, 0, 8, 1, 9, 2, 10, 3, 11);
  Int4 words;
  std::memcpy(&words, &quads, sizeof words);
  return words;
}

inline Int4 HighHalvesToWords(UInt16x8 halves) {
  const UInt16x8 zero = {};
  const UInt16x8 quads = __builtin_shufflevector(halves, zero, 4, 12, 5, 13, 6, 14, 7, 15);
  Int4 words;
  std::memcpy(&words, &quads, sizeof words);
  return words;
}

// The four bytes of a pixel as four integer lanes.
inline Int4 LoadPixelWords(const uint8_t* pixel) {
  uint32_t packed;
  std::memcpy(&packed, pixel, sizeof packed);
  return LowHalvesToWords(WidenLowBytes(packed));
}

// The four bytes of a pixel as four floats.
inline Float4 LoadPixel(const uint8_t* pixel) {
  return __builtin_convertvector(LoadPixelWords(pixel), Float4);
}

// A pixel and its right neighbour (eight bytes) as two float vectors.
inline void LoadPixelPair(const uint8_t* pixel, Float4* first, Float4* second) {
  uint64_t packed;
  std::memcpy(&packed, pixel, sizeof packed);
  const UInt16x8 halves = WidenLowBytes(packed);
  *first = __builtin_convertvector(LowHalvesToWords(halves), Float4);
  *second = __builtin_convertvector(HighHalvesToWords(halves), Float4);
}
