#include "mlt/rgba_pixels.h"

#include "image/wide_vectors.h"

#if TAVRIN_HAS_WIDE_VECTORS
#include <immintrin.h>
#endif

void PlainConvertRgbaToHost(const uint8_t* rgba, uint8_t* host, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    host[0] = rgba[3];
    host[1] = rgba[0];
    host[2] = rgba[1];
    host[3] = rgba[2];
  }
}

void PlainConvertHostToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4, host += 4) {
    rgba[0] = host[1];
    rgba[1] = host[2];
    rgba[2] = host[3];
    rgba[3] = host[0];
  }
}

void ConvertHostToRgb(const uint8_t* host, uint8_t* rgb, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgb += 3, host += 4) {
    rgb[0] = host[1];
    rgb[1] = host[2];
    rgb[2] = host[3];
  }
}

namespace {

#if TAVRIN_HAS_WIDE_VECTORS
// The byte each output byte of a pixel takes, for the 8 pixels of a vector
// (the shuffle works within each 16-byte half, so the pattern repeats there).
#define TAVRIN_PIXEL_SHUFFLE(a, b, c, d)                                                    \
  _mm256_setr_epi8(a, b, c, d, a + 4, b + 4, c + 4, d + 4, a + 8, b + 8, c + 8, d + 8,   \
                   a + 12, b + 12, c + 12, d + 12, a, b, c, d, a + 4, b + 4, c + 4,       \
                   d + 4, a + 8, b + 8, c + 8, d + 8, a + 12, b + 12, c + 12, d + 12)

// `count` pixels with each output byte k of a pixel taken from byte `order[k]`
// of the same input pixel, 8 pixels a step; the plain form does the rest.
template <typename Plain>
TAVRIN_WIDE_TARGET void ShuffleWide(const uint8_t* from, uint8_t* to, std::size_t count,
                                    __m256i order, Plain plain) {
  constexpr std::size_t kStep = 8;
  std::size_t done = 0;
  for (; done + kStep <= count; done += kStep) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * done));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * done),
                        _mm256_shuffle_epi8(pixels, order));
  }
  plain(from + 4 * done, to + 4 * done, count - done);
}

TAVRIN_WIDE_TARGET void RgbaToHostWide(const uint8_t* rgba, uint8_t* host, std::size_t count) {
  ShuffleWide(rgba, host, count, TAVRIN_PIXEL_SHUFFLE(3, 0, 1, 2), PlainConvertRgbaToHost);
}

TAVRIN_WIDE_TARGET void HostToRgbaWide(const uint8_t* host, uint8_t* rgba, std::size_t count) {
  ShuffleWide(host, rgba, count, TAVRIN_PIXEL_SHUFFLE(1, 2, 3, 0), PlainConvertHostToRgba);
}
#undef TAVRIN_PIXEL_SHUFFLE
#endif

}  // namespace

void ConvertRgbaToHost(const uint8_t* rgba, uint8_t* host, std::size_t count) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return RgbaToHostWide(rgba, host, count);
#endif
  PlainConvertRgbaToHost(rgba, host, count);
}

void ConvertHostToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count) {
#if TAVRIN_HAS_WIDE_VECTORS
  if (WideVectorsEnabled()) return HostToRgbaWide(host, rgba, count);
#endif
  PlainConvertHostToRgba(host, rgba, count);
}
