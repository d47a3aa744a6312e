#include "blur/midpoint_blur_fast.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur/flow_sampling.h"
#include "blur/midpoint_blur.h"
#include "blur/motion_blur_math.h"
#include "image/bilinear_edge.h"

namespace {

// Four channels in four float lanes; each lane does the IEEE operation the
// reference does on its channel (the build never contracts), so the same bits.
typedef float ChannelLanes __attribute__((vector_size(16)));
typedef int32_t WordLanes __attribute__((vector_size(16)));
typedef uint8_t ByteLanes __attribute__((vector_size(16)));
typedef uint16_t HalfLanes __attribute__((vector_size(16)));

// Eight bytes (a pixel and its right neighbour) interleaved with zero bytes in
// the vector unit: eight 16-bit lanes (an unpack on any x86-64).
inline HalfLanes WidenEightBytes(uint64_t packed) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bytes widen in memory order");
  const int64_t packed_lanes __attribute__((vector_size(16))) = {static_cast<int64_t>(packed), 0};
  ByteLanes bytes;
  std::memcpy(&bytes, &packed_lanes, sizeof bytes);
  const ByteLanes zero = {};
  const ByteLanes pairs = __builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                  5, 21, 6, 22, 7, 23);
  HalfLanes halves;
  std::memcpy(&halves, &pairs, sizeof halves);
  return halves;
}

// Lanes 0-3 or 4-7 of eight 16-bit lanes as four floats.
template <int kFirst>
inline ChannelLanes HalvesToChannels(const HalfLanes& halves) {
  const HalfLanes zero = {};
  const HalfLanes quads = __builtin_shufflevector(halves, zero, kFirst, 8, kFirst + 1, 9,
                                                  kFirst + 2, 10, kFirst + 3, 11);
  WordLanes words;
  std::memcpy(&words, &quads, sizeof words);
  return __builtin_convertvector(words, ChannelLanes);
}

inline WordLanes LoadWords(const uint8_t* pixel) {
  uint32_t packed;
  std::memcpy(&packed, pixel, sizeof packed);
  const HalfLanes zero = {};
  const HalfLanes quads =
      __builtin_shufflevector(WidenEightBytes(packed), zero, 0, 8, 1, 9, 2, 10, 3, 11);
  WordLanes words;
  std::memcpy(&words, &quads, sizeof words);
  return words;
}

inline ChannelLanes LoadChannels(const uint8_t* pixel) {
  return __builtin_convertvector(LoadWords(pixel), ChannelLanes);
}

// A pixel and its right neighbour; in a frame of one column the neighbour is
// the pixel itself, and no byte beyond it is read.
template <bool kSingleColumn>
inline void LoadChannelPair(const uint8_t* pixel, ChannelLanes* left, ChannelLanes* right) {
  if (kSingleColumn) {
    *left = *right = LoadChannels(pixel);
    return;
  }
  uint64_t packed;
  std::memcpy(&packed, pixel, sizeof packed);
  const HalfLanes halves = WidenEightBytes(packed);
  *left = HalvesToChannels<0>(halves);
  *right = HalvesToChannels<4>(halves);
}

// The source frame as the sample loop addresses it.
struct FrameView {
  const uint8_t* origin;  // pixel (0, 0), whatever the memory order
  ptrdiff_t row_step;
  float width;
  float height;
  BilinearAxis columns;
  BilinearAxis rows;
};

inline const uint8_t* PixelAt(const FrameView& view, int x, int y) {
  return view.origin + static_cast<ptrdiff_t>(y) * view.row_step + static_cast<ptrdiff_t>(x) * 4;
}

// Bilinear samples where 0 <= p < size: SampleBilinear4UChar's taps (its clamp
// never acts inside the frame) and arithmetic. Outside a one-column frame the
// right neighbour is always the next pixel (the last pair ends at the last
// column).
template <bool kSingleColumn>
struct BilinearSamples {
  typedef ChannelLanes Totals;
  static bool Inside(const FrameView& view, float px, float py) {
    return px >= 0.0f && px < view.width && py >= 0.0f && py < view.height;
  }
  static ChannelLanes Read(const FrameView& view, float px, float py) {
    const BilinearTap column = view.columns.TapAt(px);
    const BilinearTap row = view.rows.TapAt(py);
    const uint8_t* p = PixelAt(view, column.first, row.first);
    const uint8_t* below = p + static_cast<ptrdiff_t>(row.step) * view.row_step;
    ChannelLanes top_left, top_right, bottom_left, bottom_right;
    LoadChannelPair<kSingleColumn>(p, &top_left, &top_right);
    LoadChannelPair<kSingleColumn>(below, &bottom_left, &bottom_right);
    const ChannelLanes top = top_left + column.weight * (top_right - top_left);
    const ChannelLanes bottom = bottom_left + column.weight * (bottom_right - bottom_left);
    return top + row.weight * (bottom - top);
  }
};

// The pixel a point truncates to, where that pixel lies in the frame.
struct NearestPlace {
  static bool Inside(const FrameView& view, float px, float py) {
    return px > -1.0f && px < view.width && py > -1.0f && py < view.height;
  }
  static const uint8_t* Pixel(const FrameView& view, float px, float py) {
    return PixelAt(view, static_cast<int>(px), static_cast<int>(py));
  }
};

// Nearest samples summed in floats, as the reference sums them.
struct NearestFloatSamples : NearestPlace {
  typedef ChannelLanes Totals;
  static ChannelLanes Read(const FrameView& view, float px, float py) {
    return LoadChannels(Pixel(view, px, py));
  }
};

// Nearest samples summed as integers: while every partial sum stays below 2^24 a
// float sum of bytes is exact, so the integer sum converted at the end is the
// same float. kMaxExactIntegerSamples samples of 255 stay below it.
constexpr int64_t kMaxExactIntegerSamples = 65793;  // 255 * 65793 < 2^24

struct NearestIntegerSamples : NearestPlace {
  typedef WordLanes Totals;
  static WordLanes Read(const FrameView& view, float px, float py) {
    return LoadWords(Pixel(view, px, py));
  }
};

inline ChannelLanes AsChannels(const ChannelLanes& totals) { return totals; }
inline ChannelLanes AsChannels(const WordLanes& totals) {
  return __builtin_convertvector(totals, ChannelLanes);
}

template <class Samples>
void BlurPixel(const FrameView& view, float centre_x, float centre_y, float dx, float dy,
               int64_t count, uint8_t* out) {
  const MidpointSteps steps = MidpointStepsOf(dx, dy, count);
  float used = 0.0f;
  typename Samples::Totals totals = {};
  for (int64_t i = 0; i < count; ++i) {
    const float offset = MidpointOffset(i, steps);
    const float px = centre_x + offset * steps.x;
    const float py = centre_y + offset * steps.y;
    if (!Samples::Inside(view, px, py)) continue;
    used += 1.0f;
    totals += Samples::Read(view, px, py);
  }
  const ChannelLanes sums = AsChannels(totals);
  const float channel_totals[4] = {sums[0], sums[1], sums[2], sums[3]};
  StoreAveragedPixel(used, channel_totals, out);
}

template <bool kHighQuality, bool kSingleColumn>
void BlurRowOfQuality(const MotionBlurJob& job, int y) {
  const ZoImage& source = *job.source;
  const FrameView view{source.PixelAddress(0, 0), source.row_step,
                       static_cast<float>(source.width), static_cast<float>(source.height),
                       BilinearAxis(source.max_x), BilinearAxis(source.max_y)};
  const float fy = static_cast<float>(y) * job.scales.flow_y_per_frame_y;
  const float offset = kHighQuality ? 0.0f : 0.5f;
  const float centre_y = static_cast<float>(y) + offset;
  uint8_t* out = job.output->PixelAddress(0, y);
  for (int x = 0; x < source.width; ++x, out += 4) {
    float uv[2];
    SampleFlowDirect(*job.flow, static_cast<float>(x) * job.scales.flow_x_per_frame_x, fy, uv);
    const float dx = uv[0] * job.scales.blur_x_per_flow_x;
    const float dy = uv[1] * job.scales.blur_y_per_flow_y;
    BlurPath path;
    if (!MakeBlurPath(dx, dy, &path)) continue;
    if (!kHighQuality && MovesLessThanOnePixel(path.length)) continue;
    const int64_t count = MidpointSampleCount(path);
    const float centre_x = static_cast<float>(x) + offset;
    if (kHighQuality) {
      BlurPixel<BilinearSamples<kSingleColumn>>(view, centre_x, centre_y, dx, dy, count, out);
    } else if (count <= kMaxExactIntegerSamples) {
      BlurPixel<NearestIntegerSamples>(view, centre_x, centre_y, dx, dy, count, out);
    } else {
      BlurPixel<NearestFloatSamples>(view, centre_x, centre_y, dx, dy, count, out);
    }
  }
}

}  // namespace

void BlurRowMidpointFast(const MotionBlurJob& job, int y) {
  if (!job.high_quality) {
    BlurRowOfQuality<false, false>(job, y);
  } else if (job.source->max_x == 0) {
    BlurRowOfQuality<true, true>(job, y);
  } else {
    BlurRowOfQuality<true, false>(job, y);
  }
}
