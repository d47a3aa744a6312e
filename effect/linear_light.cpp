#include "effect/linear_light.h"

#include <cmath>
#include <cstring>

#include "image/parallel_split.h"

namespace {

// The curves are evaluated in double and rounded once to float, so that a value
// decoded and encoded again comes back within an ulp or two.

// IEC 61966-2-1: the linear segment (slope 12.92) up to the encoded 0.04045,
// the power segment (offset 0.055, exponent 2.4) above. With the standard's
// rounded constants the power segment starts a hair (2.3e-9 of light) above
// where the linear one ends. Decoding switches at the encoded 0.04045; encoding
// switches where the power segment starts, so that every encoded value comes
// back through the segment it was decoded by (float rounding near the join
// included: the hair is some ten float ulps wide).
constexpr double kSrgbEncodedJoin = 0.04045;

double SrgbPowerToLinear(double v) { return std::pow((v + 0.055) / 1.055, 2.4); }

double SrgbToLinear(double v) { return v <= kSrgbEncodedJoin ? v / 12.92 : SrgbPowerToLinear(v); }
double LinearToSrgb(double l) {
  // Made on first use, so that no other static initialiser can see it unset.
  static const double linear_join = SrgbPowerToLinear(kSrgbEncodedJoin);
  return l < linear_join ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// ITU-R BT.709 OETF: 4.5 L below L = beta, alpha L^0.45 - (alpha - 1) above;
// decoding applies its inverse. alpha and beta are the values 1.099 and 0.018
// are rounded from (as ITU-R BT.2020 gives them), at which the two segments
// meet in value and slope: with the rounded ones the curve jumps at the join,
// and the encoded values in the jump would not come back.
constexpr double kBt709Alpha = 1.09929682680944;
constexpr double kBt709Beta = 0.018053968510807;

double Bt709ToLinear(double v) {
  return v < 4.5 * kBt709Beta ? v / 4.5
                              : std::pow((v + (kBt709Alpha - 1.0)) / kBt709Alpha, 1.0 / 0.45);
}
double LinearToBt709(double l) {
  return l < kBt709Beta ? 4.5 * l : kBt709Alpha * std::pow(l, 0.45) - (kBt709Alpha - 1.0);
}

// A curve for v >= 0 extended to negative values by odd symmetry.
float OddExtension(double (*curve)(double), float value) {
  const double v = value;
  return static_cast<float>(v < 0.0 ? -curve(-v) : curve(v));
}

// Runs `pixel(float* argb)` over every pixel of a deep frame, rows in parallel.
template <typename PixelWork>
void ForEachDeepPixel(ZoImage& deep, PixelWork pixel) {
  const int width = deep.width;
  ForEachRange(deep.height, 4 * static_cast<int64_t>(width), [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      uint8_t* row = deep.PixelAddress(0, y);
      for (int x = 0; x < width; ++x, row += deep.pixel_stride) {
        float argb[4];
        std::memcpy(argb, row, sizeof argb);
        pixel(argb);
        std::memcpy(row, argb, sizeof argb);
      }
    }
  });
}

bool IsDeep(const ZoImage& image) {
  return image.channels == 4 && image.type == ZoFloat && image.data != nullptr;
}

}  // namespace

float DecodeTransfer(float encoded, Transfer transfer) {
  switch (transfer) {
    case Transfer::kSrgb:
      return OddExtension(SrgbToLinear, encoded);
    case Transfer::kBt709:
      return OddExtension(Bt709ToLinear, encoded);
    case Transfer::kLinear:
      break;
  }
  return encoded;
}

float EncodeTransfer(float linear, Transfer transfer) {
  switch (transfer) {
    case Transfer::kSrgb:
      return OddExtension(LinearToSrgb, linear);
    case Transfer::kBt709:
      return OddExtension(LinearToBt709, linear);
    case Transfer::kLinear:
      break;
  }
  return linear;
}

void ToLinearPremultiplied(ZoImage& deep, Transfer transfer) {
  if (!IsDeep(deep)) return;
  ForEachDeepPixel(deep, [transfer](float* argb) {
    for (int k = 1; k < 4; ++k) argb[k] = DecodeTransfer(argb[k], transfer) * argb[0];
  });
}

void FromLinearPremultiplied(ZoImage& deep, Transfer transfer) {
  if (!IsDeep(deep)) return;
  ForEachDeepPixel(deep, [transfer](float* argb) {
    const float alpha = argb[0];
    for (int k = 1; k < 4; ++k) {
      argb[k] = alpha == 0.0f ? 0.0f : EncodeTransfer(argb[k] / alpha, transfer);
    }
  });
}
