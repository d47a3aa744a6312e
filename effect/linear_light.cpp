#include "effect/linear_light.h"

#include <cmath>
#include <cstring>

#include "image/parallel_split.h"

namespace {

// The curves are evaluated in double and rounded once to float, so that a value
// decoded and encoded again comes back within an ulp or two.

// IEC 61966-2-1: the encoded threshold 0.04045 and the slope 12.92 of the linear
// segment, the offset 0.055 and exponent 2.4 of the power one.
double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double LinearToSrgb(double l) {
  return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// ITU-R BT.709 OETF: 4.5 L below L = 0.018, 1.099 L^0.45 - 0.099 above;
// decoding applies its inverse (the encoded threshold is 4.5 x 0.018 = 0.081).
double Bt709ToLinear(double v) {
  return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
}
double LinearToBt709(double l) {
  return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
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
