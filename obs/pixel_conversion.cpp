#include "obs/pixel_conversion.h"

// The lanes below are always inlined: no vector crosses a call between code
// compiled for different vector units.
#include "blur/quiet_vector_abi_warning.h"

#include <cstring>
#include <vector>

#include "image/parallel_split.h"
#include "image/wide_vectors.h"
#include "obs/conversion_rules.h"

namespace {

// A YUV frame's matrix as the rule of YuvToRgb's tables computes it, for a
// loop that computes each entry instead of looking it up.
struct UnitRule {
  float m[3][4];
  float low[3], high[3];
};

UnitRule UnitRuleOf(const YuvMatrix& yuv) {
  UnitRule rule;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) rule.m[c][k] = yuv.m[4 * c + k];
  for (int k = 0; k < 3; ++k) {
    rule.low[k] = yuv.range_min[k];
    rule.high[k] = yuv.range_max[k];
  }
  return rule;
}

// Lanes of kCount floats and ints (GCC and Clang vector extensions): 4 in
// portable code, 8 in the copy compiled for wide vector units. Each lane does
// the IEEE single-precision operation the scalar rule does, so the same bits.
// (The vector types kept apart from the operations: GCC drops a dependent
// vector size from a member type used within its own class template.)
template <int kCount>
struct YuvLaneTypes {
  typedef float Floats __attribute__((vector_size(4 * kCount)));
  typedef int32_t Ints __attribute__((vector_size(4 * kCount)));
  typedef uint32_t Words __attribute__((vector_size(4 * kCount)));
};

template <int kCount>
struct YuvLanes {
  typedef typename YuvLaneTypes<kCount>::Floats Floats;
  typedef typename YuvLaneTypes<kCount>::Ints Ints;
  typedef typename YuvLaneTypes<kCount>::Words Words;

  static __attribute__((always_inline)) inline Floats FromBytes(const uint8_t* bytes) {
    Floats lanes;
#pragma GCC unroll 8
    for (int i = 0; i < kCount; ++i) lanes[i] = bytes[i];
    return lanes;
  }

  // std::min(high, std::max(low, x)), lane by lane.
  static __attribute__((always_inline)) inline Floats Clamp(const Floats& x, float low,
                                                            float high) {
    const Floats lows = low - Floats{}, highs = high - Floats{};
    const Floats raised = lows < x ? x : lows;
    return raised < highs ? raised : highs;
  }

  // ToByte, lane by lane, as an int.
  static __attribute__((always_inline)) inline Words Bytes(const Floats& unit) {
    const Floats clamped = Clamp(unit, 0.0f, 1.0f);
    const Ints rounded = __builtin_convertvector(clamped * 255.0f + 0.5f, Ints);
    return reinterpret_cast<const Words&>(rounded);
  }

  // kCount pixels given as one Y, U and V byte each into host pixels: the
  // operations of YuvToRgb's tables and Convert in their order.
  static __attribute__((always_inline)) inline void Convert(const uint8_t* y, const uint8_t* u,
                                                            const uint8_t* v, const UnitRule& r,
                                                            uint8_t* out) {
    const Floats unit_y = Clamp(FromBytes(y) / 255.0f, r.low[0], r.high[0]);
    const Floats unit_u = Clamp(FromBytes(u) / 255.0f, r.low[1], r.high[1]);
    const Floats unit_v = Clamp(FromBytes(v) / 255.0f, r.low[2], r.high[2]);
    Words words = 255u - Words{};
    for (int c = 0; c < 3; ++c) {
      const Floats from_y = r.m[c][0] * unit_y + r.m[c][3];
      const Floats from_u = r.m[c][1] * unit_u;
      const Floats from_v = r.m[c][2] * unit_v;
      words |= Bytes(from_y + from_u + from_v) << static_cast<uint32_t>(8 * (c + 1));
    }
    std::memcpy(out, &words, sizeof words);  // a pixel's channel k is byte k of its word
  }
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a host pixel's alpha is its word's low byte");

// Pixels [0, count) of a row given as one Y, U and V byte each into host
// pixels, kCount at a time; the last few through a padded group of lanes.
template <int kCount>
__attribute__((always_inline)) inline void YuvToHostBody(const uint8_t* y, const uint8_t* u,
                                                        const uint8_t* v, int count,
                                                        const UnitRule& rule, uint8_t* out) {
  int i = 0;
  for (; i + kCount <= count; i += kCount) YuvLanes<kCount>::Convert(y + i, u + i, v + i, rule, out + 4 * i);
  if (i == count) return;
  uint8_t last[3][kCount] = {}, pixels[4 * kCount];
  const int left = count - i;
  std::memcpy(last[0], y + i, left);
  std::memcpy(last[1], u + i, left);
  std::memcpy(last[2], v + i, left);
  YuvLanes<kCount>::Convert(last[0], last[1], last[2], rule, pixels);
  std::memcpy(out + 4 * i, pixels, 4 * static_cast<size_t>(left));
}

void YuvToHostPortable(const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                       const UnitRule& rule, uint8_t* out) {
  YuvToHostBody<4>(y, u, v, count, rule, out);
}

#if TAVRIN_HAS_WIDE_VECTORS
TAVRIN_WIDE_TARGET void YuvToHostWide(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                      int count, const UnitRule& rule, uint8_t* out) {
  YuvToHostBody<8>(y, u, v, count, rule, out);
}
#endif

typedef void (*YuvRowConverter)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                                const UnitRule& rule, uint8_t* out);

YuvRowConverter ChosenYuvRowConverter() {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return YuvToHostWide;
#endif
  return YuvToHostPortable;
}

// A row's Y, U and V bytes, one of each a pixel (chroma repeated over its
// block), gathered from wherever the layout keeps them.
void GatherRow(const RowSites& row, int width, uint8_t* y, uint8_t* u, uint8_t* v) {
  for (int x = 0; x < width; ++x) {
    const YuvSites sites = row.At(x);
    y[x] = *sites.y;
    u[x] = *sites.u;
    v[x] = *sites.v;
  }
}

void YuvToHost(const FramePlanes& planes, ZoImage& host) {
  const UnitRule rule = UnitRuleOf(planes.yuv);
  const YuvRowConverter convert = ChosenYuvRowConverter();
  const int width = planes.width;
  ForEachRange(planes.height, width, [&](int begin, int end, int) {
    std::vector<uint8_t> bytes(3 * static_cast<size_t>(width));
    uint8_t* const y = bytes.data();
    uint8_t* const u = y + width;
    uint8_t* const v = u + width;
    for (int row = begin; row < end; ++row) {
      GatherRow(RowAt(planes, row), width, y, u, v);
      convert(y, u, v, width, rule, host.PixelAddress(0, row));
    }
  });
}

void HostToYuv(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  const RgbToYuv table(planes.yuv);
  const ChromaBlock block = ChromaBlockOf(planes.layout);
  const int block_rows = (planes.height + block.down - 1) / block.down;
  // Each block row writes its own Y rows and its own chroma row.
  ForEachRange(block_rows, static_cast<int64_t>(planes.width) * block.down,
               [&](int begin, int end, int) {
                 for (int row = begin; row < end; ++row)
                   for (int bx = 0; bx < planes.width; bx += block.across)
                     BlockToYuv(table, blurred, own, planes, bx, row * block.down, block);
               });
}

}  // namespace

void PlanesToHost(const FramePlanes& planes, ZoImage& host) {
  if (IsYuv(planes.layout)) {
    YuvToHost(planes, host);
    return;
  }
  ForEachRange(planes.height, planes.width,
               [&](int begin, int end, int) { RgbRowsToHost(planes, host, begin, end); });
}

void HostToPlanes(const ZoImage& blurred, const ZoImage& own, FramePlanes& planes) {
  if (IsYuv(planes.layout)) {
    HostToYuv(blurred, own, planes);
    return;
  }
  ForEachRange(planes.height, planes.width,
               [&](int begin, int end, int) { HostRowsToRgb(blurred, planes, begin, end); });
}
