/*
 * Converts rows between YUV bytes and host pixels several lanes at a time. Each public function
 * picks the 8-lane wide copy or the 4-lane portable one at run time; both are instances of one
 * body template, which runs whole groups and then sends the leftover through a group padded with
 * zeros. To host pixels, a UnitRule supplies the matrix and the unit values. The other way works
 * on float rows that the caller provides: components from host pixels, means from components, and
 * bytes from such values. The order of the float additions matters throughout, since regrouping
 * them could change the rounding and so the bytes.
 */
#include "obs/yuv_row_kernels.h"

// The lanes below are always inlined: no vector crosses a call between code
// compiled for different vector units.
#include "image/quiet_vector_abi_warning.h"

#include <cstddef>
#include <cstring>

#include "image/wide_vectors.h"

#define TAVRIN_YUV_INLINE __attribute__((always_inline)) inline

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a host pixel's channel k is byte k of its 32-bit word");

namespace {

// Lanes of kCount floats and ints (GCC and Clang vector extensions): 4 in
// portable code, 8 in the copies compiled for wide vector units. (The vector
// types kept apart from the operations: GCC drops a dependent vector size from
// a member type used within its own class template.)
template <int kCount>
struct YuvLaneTypes {
  // vector_size counts bytes: 4 lanes take 16 and 8 lanes take 32.
  typedef float Floats __attribute__((vector_size(4 * kCount)));
  typedef int32_t Ints __attribute__((vector_size(4 * kCount)));
  typedef uint32_t Words __attribute__((vector_size(4 * kCount)));
};

template <int kCount>
struct YuvLanes {
  typedef typename YuvLaneTypes<kCount>::Floats Floats;
  typedef typename YuvLaneTypes<kCount>::Ints Ints;
  typedef typename YuvLaneTypes<kCount>::Words Words;

  // table[bytes[i * stride]] in lane i.
  static TAVRIN_YUV_INLINE Floats Look(const float* table, const uint8_t* bytes, int stride) {
    // The table lookups are done one lane at a time; only the arithmetic after them is vectorised.
    // Stride 1 reads a packed row of bytes, stride 4 one channel of host pixels.
    Floats lanes;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) lanes[i] = table[bytes[i * stride]];
    return lanes;
  }

  // std::min(high, std::max(low, x)), lane by lane.
  static TAVRIN_YUV_INLINE Floats Clamp(const Floats& x, float low, float high) {
    // Subtracting a zero vector spreads the scalar over the lanes without changing its value.
    const Floats lows = low - Floats{}, highs = high - Floats{};
    // The operand order settles the odd cases as std::max does: a NaN fails the comparison and
    // becomes low.
    const Floats raised = lows < x ? x : lows;
    return raised < highs ? raised : highs;
  }

  // ToByte, lane by lane, as a word.
  static TAVRIN_YUV_INLINE Words Bytes(const Floats& unit) {
    // Clamping comes first so that the conversion to int stays in range. The conversion truncates,
    // so the added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, which
    // becomes 255.
    const Floats clamped = Clamp(unit, 0.0f, 1.0f);
    const Ints rounded = __builtin_convertvector(clamped * 255.0f + 0.5f, Ints);
    // Same bits, seen as unsigned. The values are 0 to 255, so the numbers do not change, and the
    // later shift by 24 cannot overflow a signed lane.
    return reinterpret_cast<const Words&>(rounded);
  }

  // kCount pixels: YuvToRgb's table entries computed as its constructor does,
  // summed and rounded as Convert does.
  static TAVRIN_YUV_INLINE void ToHost(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                       const UnitRule& r, uint8_t* out) {
    const Floats unit_y = Look(r.unit[0], y, 1);
    const Floats unit_u = Look(r.unit[1], u, 1);
    const Floats unit_v = Look(r.unit[2], v, 1);
    // Each word starts with 255 in its lowest byte, which is an opaque alpha. The loop then puts
    // red, green and blue in at shifts 8, 16 and 24.
    Words words = 255u - Words{};
    for (int c = 0; c < 3; ++c) {
      // The constant is added to the Y term before U and V come in; adding it last could round
      // differently.
      const Floats from_y = r.m[c][0] * unit_y + r.m[c][3];
      const Floats from_u = r.m[c][1] * unit_u;
      const Floats from_v = r.m[c][2] * unit_v;
      words |= Bytes(from_y + from_u + from_v) << static_cast<uint32_t>(8 * (c + 1));
    }
    // memcpy because `out` need not have the alignment of a vector.
    std::memcpy(out, &words, sizeof words);
  }

  // values[i * stride] in lane i.
  static TAVRIN_YUV_INLINE Floats Strided(const float* values, int stride) {
    Floats lanes;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) lanes[i] = values[i * stride];
    return lanes;
  }

  // kCount values through RgbToYuv::Quantise k into bytes.
  static TAVRIN_YUV_INLINE void Quantise(const RgbToYuv& t, int k, const float* values,
                                         uint8_t* bytes) {
    Floats lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    // The clamp to this component's own range runs before rounding, so a value beyond a bound ends
    // on that bound instead of wrapping when it is narrowed to a byte.
    const Ints rounded = __builtin_convertvector(Clamp(lanes, t.low[k], t.high[k]) + 0.5f, Ints);
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) bytes[i] = static_cast<uint8_t>(rounded[i]);
  }

  // The means of kCount whole blocks from top[0] and (unless null) bottom[0].
  static TAVRIN_YUV_INLINE void Means(const float* top, const float* bottom, int across,
                                      float* means) {
    // Lane i gathers block i. With across 2, lane 3 reads values 6 and 7 of each row: the left
    // ones are fetched by the first stride, the right ones by the same stride started one value
    // later.
    Floats sum = Floats{} + Strided(top, across);
    if (across == 2) sum = sum + Strided(top + 1, 2);
    if (bottom != nullptr) {
      sum = sum + Strided(bottom, across);
      if (across == 2) sum = sum + Strided(bottom + 1, 2);
    }
    // A block 2 across with both rows has 4 values: 10, 20, 30 and 40 sum to 100 and give 25. With
    // `bottom` null the divisor is only `across`.
    const float count = static_cast<float>(across * (bottom != nullptr ? 2 : 1));
    const Floats mean = sum / count;
    std::memcpy(means, &mean, sizeof mean);
  }

  // kCount host pixels' RgbToYuv::Component k into components[k].
  static TAVRIN_YUV_INLINE void Components(const RgbToYuv& t, const uint8_t* pixels,
                                           float* const components[3], int at) {
    // The offsets 1, 2 and 3 pass over alpha in byte 0. The last lane's blue is byte 4 * kCount -
    // 1, so a group reads exactly its own pixels and nothing beyond.
    for (int k = 0; k < 3; ++k) {
      const Floats sum = Look(t.from_r[k], pixels + 1, 4) + Look(t.from_g[k], pixels + 2, 4) +
                         Look(t.from_b[k], pixels + 3, 4);
      std::memcpy(components[k] + at, &sum, sizeof sum);
    }
  }
};

template <int kCount>
TAVRIN_YUV_INLINE void YuvRowToHostBody(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                        int count, const UnitRule& rule, uint8_t* out) {
  int i = 0;
  // With 8 lanes and 10 pixels, one group covers pixels 0 to 7 and leaves i at 8, with 2 pixels
  // for the padded group.
  for (; i + kCount <= count; i += kCount)
    YuvLanes<kCount>::ToHost(y + i, u + i, v + i, rule, out + 4 * i);
  if (i == count) return;
  // The last few through a group of lanes padded with zeros.
  uint8_t last[3][kCount] = {}, pixels[4 * kCount];
  // A full group here would read past the end of the planes' rows and write past the end of `out`.
  // The local arrays take the surplus, and only 4 * left bytes are copied out.
  const size_t left = static_cast<size_t>(count - i);
  std::memcpy(last[0], y + i, left);
  std::memcpy(last[1], u + i, left);
  std::memcpy(last[2], v + i, left);
  YuvLanes<kCount>::ToHost(last[0], last[1], last[2], rule, pixels);
  std::memcpy(out + 4 * i, pixels, 4 * left);
}

template <int kCount>
TAVRIN_YUV_INLINE void HostRowComponentsBody(const RgbToYuv& table, const uint8_t* pixels,
                                             int count, float* const components[3]) {
  int i = 0;
  for (; i + kCount <= count; i += kCount)
    YuvLanes<kCount>::Components(table, pixels + 4 * i, components, i);
  if (i == count) return;
  const size_t left = static_cast<size_t>(count - i);
  uint8_t last[4 * kCount] = {};
  float values[3][kCount];
  // The last group writes to local rows from index 0, because a full group at index i would
  // overrun the caller's component rows.
  float* const into[3] = {values[0], values[1], values[2]};
  std::memcpy(last, pixels + 4 * i, 4 * left);
  YuvLanes<kCount>::Components(table, last, into, 0);
  for (int k = 0; k < 3; ++k) std::memcpy(components[k] + i, values[k], sizeof(float) * left);
}

template <int kCount>
TAVRIN_YUV_INLINE void QuantiseRowBody(const RgbToYuv& table, int k, const float* values,
                                       int count, uint8_t* bytes) {
  int i = 0;
  for (; i + kCount <= count; i += kCount) YuvLanes<kCount>::Quantise(table, k, values + i, bytes + i);
  if (i == count) return;
  const size_t left = static_cast<size_t>(count - i);
  // The padding zeros are quantised too, but their bytes stay in the local array: only `left` of
  // them reach the caller.
  float last[kCount] = {};
  uint8_t quantised[kCount];
  std::memcpy(last, values + i, sizeof(float) * left);
  YuvLanes<kCount>::Quantise(table, k, last, quantised);
  std::memcpy(bytes + i, quantised, left);
}

template <int kCount>
TAVRIN_YUV_INLINE void BlockMeansRowBody(const float* top, const float* bottom, int across,
                                         int blocks, float* means) {
  int b = 0;
  for (; b + kCount <= blocks; b += kCount) {
    // Values are indexed by pixel and means by block, so block 4 of blocks 2 across starts at
    // value 8. Widening before the multiplication keeps the product out of int.
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(b) * across;
    YuvLanes<kCount>::Means(top + at, bottom != nullptr ? bottom + at : nullptr, across, means + b);
  }
  if (b == blocks) return;
  // The last few blocks' values through lanes padded with zeros.
  const size_t left = static_cast<size_t>(blocks - b) * static_cast<size_t>(across);
  // Five blocks 2 across with 4 lanes leave one block: b is 4, `left` is 2 values, and they start
  // at value 8.
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(b) * across;
  // Two values per lane is enough room because `across` is at most 2.
  float last_top[2 * kCount] = {}, last_bottom[2 * kCount] = {}, last_means[kCount];
  std::memcpy(last_top, top + at, sizeof(float) * left);
  if (bottom != nullptr) std::memcpy(last_bottom, bottom + at, sizeof(float) * left);
  // A missing bottom row must stay null here. Passing the zeroed array instead would double the
  // divisor and halve the means.
  YuvLanes<kCount>::Means(last_top, bottom != nullptr ? last_bottom : nullptr, across, last_means);
  std::memcpy(means + b, last_means, sizeof(float) * static_cast<size_t>(blocks - b));
}

void YuvRowToHostPortable(const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                          const UnitRule& rule, uint8_t* out) {
  YuvRowToHostBody<4>(y, u, v, count, rule, out);
}

void HostRowComponentsPortable(const RgbToYuv& table, const uint8_t* pixels, int count,
                               float* const components[3]) {
  HostRowComponentsBody<4>(table, pixels, count, components);
}

void QuantiseRowPortable(const RgbToYuv& table, int k, const float* values, int count,
                         uint8_t* bytes) {
  QuantiseRowBody<4>(table, k, values, count, bytes);
}

void BlockMeansRowPortable(const float* top, const float* bottom, int across, int blocks,
                           float* means) {
  BlockMeansRowBody<4>(top, bottom, across, blocks, means);
}

#if TAVRIN_HAS_WIDE_VECTORS
// The always-inlined body is compiled for the wide unit inside this function, so it may run only
// where WideVectorsEnabled() is true. The same holds for the three functions after it.
TAVRIN_WIDE_TARGET void QuantiseRowWide(const RgbToYuv& table, int k, const float* values,
                                        int count, uint8_t* bytes) {
  QuantiseRowBody<8>(table, k, values, count, bytes);
}

TAVRIN_WIDE_TARGET void BlockMeansRowWide(const float* top, const float* bottom, int across,
                                          int blocks, float* means) {
  BlockMeansRowBody<8>(top, bottom, across, blocks, means);
}

TAVRIN_WIDE_TARGET void YuvRowToHostWide(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                         int count, const UnitRule& rule, uint8_t* out) {
  YuvRowToHostBody<8>(y, u, v, count, rule, out);
}

TAVRIN_WIDE_TARGET void HostRowComponentsWide(const RgbToYuv& table, const uint8_t* pixels,
                                              int count, float* const components[3]) {
  HostRowComponentsBody<8>(table, pixels, count, components);
}
#endif

}  // namespace

// Unpacks the flat matrix, four numbers to a row, so m[1][3] is yuv.m[7]. The unit values are
// worked out once for all 256 bytes of each component, which leaves only lookups for the row loop.
UnitRule::UnitRule(const YuvMatrix& yuv) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) m[c][k] = yuv.m[4 * c + k];
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 256; ++b) unit[k][b] = RangeUnit(yuv, k, b);
}

void YuvRowToHost(const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                  const UnitRule& rule, uint8_t* out) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return YuvRowToHostWide(y, u, v, count, rule, out);
#endif
  YuvRowToHostPortable(y, u, v, count, rule, out);
}

void HostRowComponents(const RgbToYuv& table, const uint8_t* pixels, int count,
                       float* const components[3]) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return HostRowComponentsWide(table, pixels, count, components);
#endif
  HostRowComponentsPortable(table, pixels, count, components);
}

void QuantiseRow(const RgbToYuv& table, int k, const float* values, int count, uint8_t* bytes) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return QuantiseRowWide(table, k, values, count, bytes);
#endif
  QuantiseRowPortable(table, k, values, count, bytes);
}

void BlockMeansRow(const float* top, const float* bottom, int across, int blocks, float* means) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return BlockMeansRowWide(top, bottom, across, blocks, means);
#endif
  BlockMeansRowPortable(top, bottom, across, blocks, means);
}
