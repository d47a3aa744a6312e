// MLT's 8-bit RGBA pixels (red, green, blue, alpha in memory) and the effect's
// host pixels (alpha, red, green, blue): the same four bytes of each pixel in
// another order, turned in one pass. The fast forms move the bytes with vector
// shuffles (AVX2 where the processor has it and wide vectors are enabled,
// image/wide_vectors.h); the plain forms beside them are the reference they
// equal byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` pixels from MLT's order into host order. The buffers do not overlap.
void ConvertRgbaToHost(const uint8_t* rgba, uint8_t* host, std::size_t count);
void PlainConvertRgbaToHost(const uint8_t* rgba, uint8_t* host, std::size_t count);

// `count` pixels from host order into MLT's order. The buffers do not overlap.
void ConvertHostToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count);
void PlainConvertHostToRgba(const uint8_t* host, uint8_t* rgba, std::size_t count);

// `count` pixels from host order into MLT's 8-bit RGB (alpha left out). The
// buffers do not overlap.
void ConvertHostToRgb(const uint8_t* host, uint8_t* rgb, std::size_t count);
