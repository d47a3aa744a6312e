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

// Scales red, green and blue (channels 1 to 3) of the source by `factor` into the
// destination; alpha (channel 0) is not written.
void ScaleColour(uint8_t* destination, const uint8_t* source, double factor) {
  for (int channel = 1; channel <= 3; ++channel) {
    destination[channel] = ClampAndRound(static_cast<double>(source[channel]) * factor);
  }
}

}  // namespace

void Premultiply::Apply(void* destination, const void* source) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  // The destination's alpha: in place it is the pixel's own.
  ScaleColour(out, static_cast<const uint8_t*>(source), out[0] * kInverse255);
}

void Unpremultiply::Apply(void* destination, const void* source) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const uint8_t alpha = in[0];
  if (alpha == 0) return;
  ScaleColour(static_cast<uint8_t*>(destination), in,
              static_cast<double>(kChannelMax) / static_cast<double>(alpha));
}

void Luminance::Apply(void* destination, const void* source) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const int grey_sum = 30 * in[1] + 59 * in[2] + 11 * in[3];
  const float grey = static_cast<float>(grey_sum * 0.01);
  std::memcpy(destination, &grey, sizeof grey);
}
