#include "effect/pixel_functors.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr double kInverse255 = 0.00392156862745098;
constexpr float kChannelMax = 255.0f;
constexpr double kRoundingOffset = 0.5;

// round(min(value, 255)) for a value that is not negative.
uint8_t ClampAndRound(double value) {
  if (value > kChannelMax) value = kChannelMax;
  return static_cast<uint8_t>(static_cast<int>(value + kRoundingOffset));
}

double PremultiplyFactor(uint8_t alpha) { return alpha * kInverse255; }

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
  static const bool filled = (FillTables(tables), true);
  (void)filled;
  return tables;
}

}  // namespace

const ChannelTable& PremultiplyTable() { return Tables().premultiplied; }

const ChannelTable& UnpremultiplyTable() { return Tables().straight; }

void Premultiply::Apply(void* destination, const void* source) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  // The destination's alpha: in place it is the pixel's own.
  ScaleColour(out, static_cast<const uint8_t*>(source), PremultiplyFactor(out[0]));
}

void Premultiply::ApplyRow(void* destination, const void* source, int count,
                           int destination_stride, int source_stride) {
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
  if (alpha == 0) return;
  ScaleColour(static_cast<uint8_t*>(destination), in, UnpremultiplyFactor(alpha));
}

void Unpremultiply::ApplyRow(void* destination, const void* source, int count,
                             int destination_stride, int source_stride) {
  const ChannelTable& table = UnpremultiplyTable();
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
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
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
    const float grey = LuminanceOf(in[1], in[2], in[3]);
    std::memcpy(out, &grey, sizeof grey);
  }
}
