/*
 * Converts pixels between straight and premultiplied colour and takes their grey, singly or by
 * rows. ScaleColour is the one arithmetic behind both conversions: the Apply methods call it
 * directly, while Tables runs it over each alpha and value once so that the ApplyRow methods can
 * look the bytes up. Greys of packed rows go through one loop body built in two variants, chosen
 * between at run time.
 */
#include "effect/pixel_functors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/wide_vectors.h"

namespace {

constexpr double kInverse255 = 0.00392156862745098;
constexpr float kChannelMax = 255.0f;
constexpr double kRoundingOffset = 0.5;

// round(min(value, 255)) for a value that is not negative.
uint8_t ClampAndRound(double value) {
  // Unpremultiplying can pass the top of the range: 200 at alpha 100 gives 200 * 2.55 = 510, which
  // the cast to a byte would wrap to 254.
  if (value > kChannelMax) value = kChannelMax;
  return static_cast<uint8_t>(static_cast<int>(value + kRoundingOffset));
}

// For example, 200 at alpha 128 becomes 200 * 128 / 255 = 100.39, stored as 100.
double PremultiplyFactor(uint8_t alpha) { return alpha * kInverse255; }

// Alpha must not be 0: the quotient would be infinite, and times a value of 0 not a number, which
// has no defined conversion to an integer. The rounding of premultiplied bytes is not undone here:
// 100 at alpha 128 gives 199.2, stored as 199, even where it came from 200.
double UnpremultiplyFactor(uint8_t alpha) {
  return static_cast<double>(kChannelMax) / static_cast<double>(alpha);
}

// Scales red, green and blue (channels 1 to 3) of the source by `factor` into the
// destination; alpha (channel 0) is not written.
void ScaleColour(uint8_t* destination, const uint8_t* source, double factor) {
  for (int channel = 1; channel <= 3; ++channel) {
    destination[channel] = ClampAndRound(static_cast<double>(source[channel]) * factor);
  }
}

// Every (alpha, value) pair of both conversions, filled once from ScaleColour;
// the straight row of alpha 0 is never used.
struct ChannelTables {
  ChannelTable premultiplied;
  ChannelTable straight;
};

void FillTables(ChannelTables& tables) {
  for (int alpha = 0; alpha < 256; ++alpha) {
    const double premultiply = PremultiplyFactor(static_cast<uint8_t>(alpha));
    const double unpremultiply = alpha == 0 ? 0.0 : UnpremultiplyFactor(static_cast<uint8_t>(alpha));
    for (int value = 0; value < 256; ++value) {
      // The three colour channels share one arithmetic, so running the value through channel 1
      // alone gives the entry for all of them.
      const uint8_t pixel[4] = {0, static_cast<uint8_t>(value), 0, 0};
      uint8_t scaled[4] = {0, 0, 0, 0};
      ScaleColour(scaled, pixel, premultiply);
      tables.premultiplied[alpha][value] = scaled[1];
      ScaleColour(scaled, pixel, unpremultiply);
      tables.straight[alpha][value] = scaled[1];
    }
  }
}

// Static storage rather than the stack, whose size on a host's thread is not
// ours to choose; the first use fills it, any other thread waiting meanwhile.
const ChannelTables& Tables() {
  static ChannelTables tables;
  // Initialising this static is what fills the tables, so it has to come before the return;
  // without it a caller would read zeros.
  static const bool filled = (FillTables(tables), true);
  (void)filled;
  return tables;
}

bool TablesKeepOpaquePixels() {
  const ChannelTables& tables = Tables();
  for (int value = 0; value < 256; ++value) {
    if (tables.premultiplied[255][value] != value || tables.straight[255][value] != value)
      return false;
  }
  return true;
}

// Alpha is byte 0 of a pixel: the low byte of its little-endian 32-bit word.
__attribute__((always_inline)) inline void LuminanceRowBody(const uint8_t* pixels, int count,
                                                            uint8_t* grey) {
  for (int x = 0; x < count; ++x) {
    uint32_t word;
    std::memcpy(&word, pixels + 4 * static_cast<ptrdiff_t>(x), sizeof word);
    const int red = static_cast<int>((word >> 8) & 0xFFu);
    const int green = static_cast<int>((word >> 16) & 0xFFu);
    const int blue = static_cast<int>(word >> 24);
    // The same integer sum, double product and narrowing to float as LuminanceOf, so a row gives
    // the same bits as single pixels. Pure red of 255 gives 7650 * 0.01 = 76.5.
    const int grey_sum = 30 * red + 59 * green + 11 * blue;
    const float value = static_cast<float>(grey_sum * 0.01);
    std::memcpy(grey + sizeof(float) * static_cast<size_t>(x), &value, sizeof value);
  }
}

void LuminanceRowPortable(const uint8_t* pixels, int count, uint8_t* grey) {
  LuminanceRowBody(pixels, count, grey);
}

#if TAVRIN_HAS_WIDE_VECTORS
// The forced inlining places the loop in this function, so it is built for this function's target.
// It must be called only once WideVectorsEnabled has said yes, as LuminanceRow does.
TAVRIN_WIDE_TARGET void LuminanceRowWide(const uint8_t* pixels, int count, uint8_t* grey) {
  LuminanceRowBody(pixels, count, grey);
}
#endif

}  // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is the low byte of a pixel's word");

bool OpaquePixelsStayAsTheyAre() {
  static const bool kept = TablesKeepOpaquePixels();
  return kept;
}

int OpaquePixelsFrom(const uint8_t* pixels, int count) {
  // In a little-endian 64-bit word of two pixels, the alphas are bytes 0 and 4.
  constexpr uint64_t kAlphas = 0x000000FF000000FFull;
  int x = 0;
  // Eight pixels at a time while all are opaque, then two, then one.
  for (; x + 8 <= count; x += 8) {
    uint64_t words[4];
    std::memcpy(words, pixels + 4 * static_cast<ptrdiff_t>(x), sizeof words);
    // A byte of the combined word is 255 only if it is 255 in all four words, so one comparison
    // tests eight alphas.
    if ((words[0] & words[1] & words[2] & words[3] & kAlphas) != kAlphas) break;
  }
  // A failed block is searched again in finer steps, which makes the count exact. If pixel 13 of
  // 32 is the first that is not opaque, the first loop stops at 8, this one at 12, and the last
  // passes one more and ends at 13.
  for (; x + 2 <= count; x += 2) {
    uint64_t two;
    std::memcpy(&two, pixels + 4 * static_cast<ptrdiff_t>(x), sizeof two);
    if ((two & kAlphas) != kAlphas) break;
  }
  while (x < count && pixels[4 * static_cast<ptrdiff_t>(x)] == 255) ++x;
  return x;
}

void LuminanceRow(const uint8_t* pixels, int count, uint8_t* grey) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return LuminanceRowWide(pixels, count, grey);
#endif
  LuminanceRowPortable(pixels, count, grey);
}

const ChannelTable& PremultiplyTable() { return Tables().premultiplied; }

const ChannelTable& UnpremultiplyTable() { return Tables().straight; }

void Premultiply::Apply(void* destination, const void* source) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  // The destination's alpha: in place it is the pixel's own.
  ScaleColour(out, static_cast<const uint8_t*>(source), PremultiplyFactor(out[0]));
}

void Premultiply::ApplyRow(void* destination, const void* source, int count,
                           int destination_stride, int source_stride) {
  // As in Apply, the alpha comes from the destination and is not written, so when the destination
  // is a separate image its alphas must be in place before this runs.
  const ChannelTable& table = PremultiplyTable();
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
    const uint8_t* row = table[out[0]];
    const uint8_t red = row[in[1]], green = row[in[2]], blue = row[in[3]];
    out[1] = red;
    out[2] = green;
    out[3] = blue;
  }
}

void Unpremultiply::Apply(void* destination, const void* source) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const uint8_t alpha = in[0];
  // There is no colour to recover and no factor to divide by. Nothing is written, so a separate
  // destination keeps the bytes it had.
  if (alpha == 0) return;
  ScaleColour(static_cast<uint8_t*>(destination), in, UnpremultiplyFactor(alpha));
}

void Unpremultiply::ApplyRow(void* destination, const void* source, int count,
                             int destination_stride, int source_stride) {
  const ChannelTable& table = UnpremultiplyTable();
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  // In place, a run of opaque pixels is already what the table would write.
  const bool skips_opaque = destination == source && source_stride == 4 &&
                            destination_stride == 4 && OpaquePixelsStayAsTheyAre();
  for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
    // Only in place may the run be passed over, since a separate destination would still need the
    // colours written. The run is counted over contiguous pixels, hence the test for strides of 4
    // above.
    if (skips_opaque && in[0] == 255) {
      const int run = OpaquePixelsFrom(in, count - x);
      // The loop header steps over the last pixel of the run: a run of 5 at x = 10 sets x to 14,
      // and the header makes it 15. The run is at least 1 because this pixel has just been found
      // opaque, so the loop cannot step back.
      x += run - 1;
      out += 4 * static_cast<ptrdiff_t>(run - 1);
      in += 4 * static_cast<ptrdiff_t>(run - 1);
      continue;
    }
    const uint8_t alpha = in[0];
    if (alpha == 0) continue;
    const uint8_t* row = table[alpha];
    const uint8_t red = row[in[1]], green = row[in[2]], blue = row[in[3]];
    out[1] = red;
    out[2] = green;
    out[3] = blue;
  }
}

void Luminance::Apply(void* destination, const void* source) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const float grey = LuminanceOf(in[1], in[2], in[3]);
  std::memcpy(destination, &grey, sizeof grey);
}

void Luminance::ApplyRow(void* destination, const void* source, int count,
                         int destination_stride, int source_stride) {
  // LuminanceRow takes no strides, so it serves only packed pixels going to packed floats; other
  // layouts take the loop below, with the same arithmetic.
  if (source_stride == 4 && destination_stride == static_cast<int>(sizeof(float))) {
    return LuminanceRow(static_cast<const uint8_t*>(source), count,
                        static_cast<uint8_t*>(destination));
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
    const float grey = LuminanceOf(in[1], in[2], in[3]);
    std::memcpy(out, &grey, sizeof grey);
  }
}
